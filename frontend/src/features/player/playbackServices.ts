import { kAccessTokenKey } from '../../api/authClient';
import { call, on } from '../../bridge/bridge';
import { downloadNotice, notify } from '../../ui/notify';
import { colorService } from '../theme/ColorService';
import type { PlaybackServices } from './playbackControllers';
import { TrackTimeoutService } from './trackTimeoutService';

// The one auto-play timer of the page: both controllers start and clear it.
export const trackTimeoutService = new TrackTimeoutService();

export const pagePlaybackServices: PlaybackServices = {
  call,
  on,
  toast: {
    error: (message) => void notify('error', message),
    info: (message) => void notify('info', message),
    success: (message) => void notify('success', message),
    download: downloadNotice,
  },
  colors: {
    getColors: (address) => colorService.getColors(address),
    preloadColors: (address) => colorService.preloadColors(address),
  },
  timer: trackTimeoutService,
  accessToken: () => localStorage.getItem(kAccessTokenKey),
  log: (message, reason) => (reason === undefined ? console.info(message) : console.error(message, reason)),
};
