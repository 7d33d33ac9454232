// What the page says while the API server cannot be reached.
export const kOfflineNotice = 'Offline — showing the tracks on this computer';
export const kPlaylistsNeedConnection = 'Playlists need a connection';
export const kConversionsNeedConnection = 'Conversions need a connection';
