import { Slide, ToastContainer } from 'react-toastify';
import 'react-toastify/dist/ReactToastify.css';

export const kToastCloseMs = 5000;

// Bottom centre, over the track list: at the bottom right they covered the
// NOW PLAYING controls, the gauge and the plot. From the smallest window up
// the centre column is wider than a toast. Coloured by kind, 5 s with a progress bar, closes on click,
// pauses under the pointer, drags away sideways. A toast shown with a
// toastId can be changed later with toast.update(id, ...).
// An open dialog turns pointer events off for the rest of the page; the
// toasts stay clickable, hoverable and draggable above it.
const kAboveDialogs = { pointerEvents: 'auto' } as const;

export function Toasts() {
  return (
    <ToastContainer
      style={kAboveDialogs}
      position="bottom-center"
      autoClose={kToastCloseMs}
      hideProgressBar={false}
      closeOnClick
      pauseOnHover
      draggable
      draggableDirection="x"
      pauseOnFocusLoss={false}
      theme="colored"
      transition={Slide}
      newestOnTop={false}
    />
  );
}
