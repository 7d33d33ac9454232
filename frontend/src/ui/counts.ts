// "1 track", "2 tracks", "0 tracks": English counts for nouns whose plural
// only adds an s.
export function countOf(count: number, noun: string): string {
  return `${count} ${count === 1 ? noun : `${noun}s`}`;
}

// A playlist's size as its entry shows it: "Empty" rather than "0 tracks".
export function trackCountText(count: number): string {
  return count === 0 ? 'Empty' : countOf(count, 'track');
}
