import { combineReducers, configureStore } from '@reduxjs/toolkit';
import { configSlice } from '../features/config/configSlice';
import { eventsSlice } from '../features/events/eventsSlice';
import { playerSlice } from '../features/player/playerSlice';

const rootReducer = combineReducers({
  [configSlice.name]: configSlice.reducer,
  [eventsSlice.name]: eventsSlice.reducer,
  [playerSlice.name]: playerSlice.reducer,
});

export type RootState = ReturnType<typeof rootReducer>;

export function makeStore(preloadedState?: Partial<RootState>) {
  return configureStore({ reducer: rootReducer, preloadedState });
}

export type AppStore = ReturnType<typeof makeStore>;
export type AppDispatch = AppStore['dispatch'];
