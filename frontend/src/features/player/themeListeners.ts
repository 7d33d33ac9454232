import type { TypedStartListening } from '@reduxjs/toolkit';
import { setTrackWithColors } from './playerSlice';
import { setBodyColor } from '../theme/bodyColor';
import { writeThemeVariables } from '../theme/dominantColor';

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
