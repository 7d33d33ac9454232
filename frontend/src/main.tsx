// Before anything loads React.
import './app/beforeReact';
// The base style sheet first, so feature styles refine it.
import './index.css';
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { Provider } from 'react-redux';
import { makeStore } from './app/store';
import { connectApi } from './app/connectApi';
import { Page } from './features/shell/Page';

const store = makeStore();
connectApi(store);

const root = document.getElementById('root');
if (root) {
  createRoot(root).render(
    <StrictMode>
      <Provider store={store}>
        <Page />
      </Provider>
    </StrictMode>,
  );
}
