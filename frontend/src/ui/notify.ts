import { toast, type Id, type TypeOptions } from 'react-toastify';
import { kToastCloseMs } from './Toasts';

export type ToastKind = 'success' | 'error' | 'info' | 'warning' | 'loading';

export interface NotifyOptions {
  // A toast with this id that is still shown is changed instead of adding another.
  id?: string;
  // Milliseconds, or false to stay until changed or closed; the page's 5 s otherwise.
  autoClose?: number | false;
}

// Shows a toast, or changes the shown toast with the same id: its text, kind
// and closing time. A "loading" toast spins until it is changed.
export function notify(kind: ToastKind, text: string, { id, autoClose }: NotifyOptions = {}): Id {
  if (id !== undefined && toast.isActive(id)) {
    const loading = kind === 'loading';
    toast.update(id, {
      render: text,
      type: loading ? 'default' : (kind as TypeOptions),
      isLoading: loading,
      // A changed toast closes on its new terms, not on the old toast's.
      autoClose: loading ? false : (autoClose ?? kToastCloseMs),
    });
    return id;
  }
  const options = autoClose === undefined ? { toastId: id } : { toastId: id, autoClose };
  return kind === 'loading' ? toast.loading(text, options) : toast[kind](text, options);
}

// How long the finished download's toast stays.
export const kDownloadedToastMs = 3000;

export interface DownloadNotice {
  progress(percent: number): void;
  done(): void;
  failed(message: string): void;
}

// One toast follows a track's download in place, from "Downloading…" through
// its percentage to "Downloaded" or the failure, instead of a new toast for
// each step. It stays while the download runs.
export function downloadNotice(trackId: string, trackName: string): DownloadNotice {
  const id = `download-${trackId}`;
  const name = `"${trackName}"`;
  notify('info', `Downloading ${name}…`, { id, autoClose: false });
  // Chunks arrive far more often than the whole per cent changes.
  let shown = -1;
  return {
    progress: (percent) => {
      const whole = Math.min(100, Math.max(0, Math.round(percent)));
      if (!Number.isFinite(whole) || whole === shown) return;
      shown = whole;
      notify('info', `Downloading ${name}… ${whole}%`, { id, autoClose: false });
    },
    done: () => void notify('success', `Downloaded ${name}`, { id, autoClose: kDownloadedToastMs }),
    failed: (message) => void notify('error', message, { id }),
  };
}
