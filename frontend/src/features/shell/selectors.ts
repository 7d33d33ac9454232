import type { RootState } from '../../app/store';

export const selectCurrentPage = (state: RootState) => state.page.currentPage;
export const selectUserEmail = (state: RootState) => state.user.email ?? '';
export const selectAccentRGB = (state: RootState) => state.player.selectedColorRGB;
export const selectBackgroundSrc = (state: RootState) => state.player.backgroundSrc.backgroundSrc;
export const selectIsSettingsOpen = (state: RootState) => state.player.isSettingsModalOpen;
export const selectIsConversionsOpen = (state: RootState) => state.player.isConversionsModalOpen;
