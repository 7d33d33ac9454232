// The centre of the main screen: the catalogue, local tracks or a
// playlist's tracks.
export function TrackList() {
  return <div className="track-list" data-slot="track-list" />;
}
