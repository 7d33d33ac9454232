// The NOW PLAYING panel's content: the player and the level gauge.
export function PlayerPanel() {
  return <div className="player-panel" data-slot="player" />;
}
