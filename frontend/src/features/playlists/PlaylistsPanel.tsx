// The MY PLAYLISTS panel's entries.
export function PlaylistsPanel() {
  return <div className="playlists-panel" data-slot="playlists" />;
}
