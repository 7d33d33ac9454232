import type { TypedStartListening } from '@reduxjs/toolkit';
import { setTrackWithColors } from '../player/playerSlice';
import { writeThemeVariables } from './dominantColor';

// Applying a cover's colours paints the page: the body's colour (with the
// CSS transition on body) and the theme variables follow the track being
// played. Kept out of the reducer so reducers stay pure.
export function addThemeListeners(startListening: TypedStartListening<any, any>) {
  startListening({
    actionCreator: setTrackWithColors,
    effect: (action) => {
      const colorData = action.payload.colorData;
      if (!colorData) return;
      setBodyColor(colorData.rgbString);
      writeThemeVariables(colorData.rgb);
    },
  });
}

export function setBodyColor(color: string) {
  document.body.style.backgroundColor = color;
}
