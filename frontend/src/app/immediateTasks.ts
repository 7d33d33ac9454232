// React hands its rendering work to the browser as tasks. It posts them on a
// MessageChannel unless a global setImmediate exists, and in this web view a
// MessageChannel is carried by the network process: every render cost two
// messages between processes and woke a third one. A window's message to
// itself stays inside the page, so the page offers React a setImmediate made
// of those. It must be installed before React's scheduler is first loaded.

const kTaskMessage = 'sonavell:immediate-tasks';
let instances = 0;

type Task = () => void;

export interface ImmediateTasks {
  setImmediate(task: Task): void;
}

// Tasks queued before the message arrives run together, in order, as one
// task of the page; a task queued while they run waits for the next message.
export function makeImmediateTasks(target: Window): ImmediateTasks {
  let queue: Task[] = [];
  const message = `${kTaskMessage}:${++instances}`;
  target.addEventListener(
    'message',
    (event) => {
      // Another window sending the same text would only run the queued
      // tasks early.
      if (event.data !== message) return;
      // Ours alone: the page's other message listeners never see it.
      event.stopImmediatePropagation();
      const due = queue;
      queue = [];
      for (const task of due) {
        try {
          task();
        } catch (error) {
          // One failing task must not drop the others; it is reported as
          // an uncaught error would be.
          rethrowLater(error);
        }
      }
    },
    { capture: true },
  );
  return {
    setImmediate(task) {
      queue.push(task);
      // Posted to this window alone; the text carries nothing to hide.
      if (queue.length === 1) target.postMessage(message, '*');
    },
  };
}

function rethrowLater(error: unknown) {
  if (typeof globalThis.reportError === 'function') globalThis.reportError(error);
  else
    setTimeout(() => {
      throw error;
    });
}

export function installImmediateTasks(target: Window & { setImmediate?: unknown } = window) {
  if (typeof target.setImmediate === 'function') return;
  const tasks = makeImmediateTasks(target);
  target.setImmediate = (task: Task) => tasks.setImmediate(task);
}
