import { Tip } from './Tip';

// A name that may be longer than its room (a title, an author, a playlist):
// one line cut with an ellipsis, the whole text in a tooltip. It never
// widens what holds it.
export function ClippedText({ text, className = '' }: { text: string; className?: string }) {
  return (
    <Tip text={text}>
      <span className={`clipped-text ${className}`}>{text}</span>
    </Tip>
  );
}
