import { Component, type ErrorInfo, type ReactNode } from 'react';
import { toast } from 'react-toastify';

interface State {
  failed: boolean;
}

// A view that throws while drawing leaves a plain notice instead of a blank
// window; the toasts, outside this boundary, keep working.
export class RenderFailureBoundary extends Component<{ children: ReactNode }, State> {
  state: State = { failed: false };

  static getDerivedStateFromError(): State {
    return { failed: true };
  }

  componentDidCatch(error: Error, info: ErrorInfo) {
    console.error('drawing the page failed:', error, info.componentStack);
    toast.error('Oops! Something went wrong!');
  }

  render() {
    return this.state.failed ? <h1 className="render-failure">Something went wrong.</h1> : this.props.children;
  }
}
