import type { TypedStartListening } from '@reduxjs/toolkit';
import { setTrackWithColors } from '../player/playerSlice';

// The page body's colour follows the applied cover colour (with the CSS
// transition on body). Kept out of the reducer so reducers stay pure.
// eslint-disable-next-line @typescript-eslint/no-explicit-any
export function addThemeListeners(startListening: TypedStartListening<any, any>) {
  startListening({
    actionCreator: setTrackWithColors,
    effect: (action) => {
      const colorData = action.payload.colorData;
      if (colorData) setBodyColor(colorData.rgbString);
    },
  });
}

export function setBodyColor(color: string) {
  document.body.style.backgroundColor = color;
}
