// The window's drag region without buttons, above the sign-in pages: the
// shell starts a window move on a press where --sonavell-drag is "drag".
export function PlainTopBar() {
  return <header className="top-bar top-bar--plain" />;
}
