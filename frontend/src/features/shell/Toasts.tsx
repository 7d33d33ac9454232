import { Slide, ToastContainer } from 'react-toastify';
import 'react-toastify/dist/ReactToastify.css';

export const kToastCloseMs = 5000;

// Bottom right, coloured by kind, 5 s with a progress bar, closes on click,
// pauses under the pointer, drags away sideways. A toast shown with a
// toastId can be changed later with toast.update(id, ...).
export function Toasts() {
  return (
    <ToastContainer
      position="bottom-right"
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
