import { combineReducers, configureStore, createListenerMiddleware } from '@reduxjs/toolkit';
import { playerSlice } from '../features/player/playerSlice';
import { timeoutSlice } from '../features/player/timeoutSlice';
import { volumeSlice } from '../features/player/volume';
import { uiSlice } from '../ui/uiSlice';
import { pageSlice } from '../ui/pageSlice';
import { configSlice } from '../api/configSlice';
import { userSlice } from '../features/auth/userSlice';
import { playlistSlice } from '../features/playlists/playlistSlice';
import { conversionSlice } from '../features/conversions/conversionSlice';
import { connectionSlice } from '../features/connection/connectionSlice';
import { addThemeListeners } from '../features/player/themeListeners';

const rootReducer = combineReducers({
  [playerSlice.name]: playerSlice.reducer,
  [uiSlice.name]: uiSlice.reducer,
  [timeoutSlice.name]: timeoutSlice.reducer,
  [volumeSlice.name]: volumeSlice.reducer,
  [pageSlice.name]: pageSlice.reducer,
  [configSlice.name]: configSlice.reducer,
  [userSlice.name]: userSlice.reducer,
  [playlistSlice.name]: playlistSlice.reducer,
  [conversionSlice.name]: conversionSlice.reducer,
  [connectionSlice.name]: connectionSlice.reducer,
});

export type RootState = ReturnType<typeof rootReducer>;

// One store per page, and a fresh one per test.
export function makeStore(preloadedState?: Partial<RootState>) {
  const listeners = createListenerMiddleware();
  const store = configureStore({
    reducer: rootReducer,
    preloadedState,
    middleware: (getDefault) => getDefault().prepend(listeners.middleware),
  });
  addThemeListeners(listeners.startListening.withTypes<RootState, typeof store.dispatch>());
  return store;
}

export type AppStore = ReturnType<typeof makeStore>;
export type AppDispatch = AppStore['dispatch'];
export type AppThunk<R = void> = (dispatch: AppDispatch, getState: () => RootState) => R;
