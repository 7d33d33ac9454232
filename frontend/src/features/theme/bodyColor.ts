// The page body's colour: the accent behind every screen (with the CSS
// transition on body).
export function setBodyColor(color: string) {
  document.body.style.backgroundColor = color;
}
