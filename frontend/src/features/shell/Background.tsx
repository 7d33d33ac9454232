import { useAppSelector } from '../../app/hooks';
import { selectBackgroundSrc } from './selectors';

// The picture behind the page, blurred once on its own layer: it only
// repaints when the picture changes.
export function Background() {
  const src = useAppSelector(selectBackgroundSrc);
  return <div className="page-background" aria-hidden="true" style={{ backgroundImage: `url("${src}")` }} />;
}
