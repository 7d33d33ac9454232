import { useEffect, useState } from 'react';
import * as Switch from '@radix-ui/react-switch';
import { call, type MethodName, type PluginEntry } from '../../bridge/bridge';
import { notify } from '../../ui/notify';

interface SourceRow {
  id: 1 | 2 | 3;
  name: string;
  enabled: boolean;
}

export const pluginNotOpened = (name: string) => `The plug-in "${name}" could not be opened`;

// Where the program looks for plug-ins (the app folder's plugins folder).
const kPluginsFolder = '~/.sonavell/plugins';

// What the rows show before the back end has answered.
const kInitialRows: SourceRow[] = [
  { id: 1, name: 'Mouse', enabled: true },
  { id: 2, name: 'Keyboard', enabled: true },
  { id: 3, name: 'SDK API', enabled: false },
];

const kSetters: Record<SourceRow['id'], Extract<MethodName, `Set${string}InputEnabled`>> = {
  1: 'SetMouseInputEnabled',
  2: 'SetKeyboardInputEnabled',
  3: 'SetSDKInputEnabled',
};

// "Input Sources": activity sources, the SDK endpoint and plug-ins. Asked
// afresh each time the tab is shown.
export function SourcesTab() {
  const [rows, setRows] = useState(kInitialRows);
  const [port, setPort] = useState('');
  const [plugins, setPlugins] = useState<PluginEntry[] | null>(null);

  useEffect(() => {
    let live = true;
    call('GetSDKServerPort').then(
      (answer) => live && setPort(String(answer ?? '')),
      (reason) => console.error('Failed to get SDK port:', reason),
    );
    call('GetInputSourcesStatus').then(
      (status) => {
        if (!live || !status) return;
        setRows((held) =>
          held.map((row) => ({
            ...row,
            enabled: Boolean(row.id === 1 ? status.mouse : row.id === 2 ? status.keyboard : status.sdk),
          })),
        );
      },
      (reason) => console.error('Failed to get input status:', reason),
    );
    call('ListPlugins').then(
      (answer) => live && setPlugins(Array.isArray(answer) ? answer : []),
      (reason) => {
        console.error('Failed to get plugins:', reason);
        if (live) setPlugins([]);
      },
    );
    return () => {
      live = false;
    };
  }, []);

  // The switch shows its new state at once; a failed call is only logged.
  const toggle = (row: SourceRow) => {
    const enabled = !row.enabled;
    setRows((held) => held.map((entry) => (entry.id === row.id ? { ...entry, enabled } : entry)));
    call(kSetters[row.id], enabled).catch((reason) => console.error(`Failed to switch ${row.name}:`, reason));
  };

  const openPlugin = (name: string) => {
    const failed = (reason?: unknown) => {
      console.error('Failed to open plugin: ' + name, reason ?? '');
      const detail = reason instanceof Error && reason.message ? `: ${reason.message}` : '';
      notify('error', pluginNotOpened(name) + detail);
    };
    call('OpenPlugin', name).then((opened) => {
      if (!opened) failed();
    }, failed);
  };

  return (
    <section className="sources-tab">
      <h2 className="settings-tab__title">Input Sources</h2>
      <p className="settings-tab__intro">Configure your input devices for music generation.</p>

      <h3 className="settings-tab__section">Available Input Devices</h3>
      <table className="settings-table">
        <thead>
          <tr>
            <th>Device</th>
            <th>Status</th>
          </tr>
        </thead>
        <tbody>
          {rows.map((row) => (
            <tr key={row.id}>
              <td>{row.name}</td>
              <td>
                <Switch.Root
                  className="source-switch"
                  checked={row.enabled}
                  onCheckedChange={() => toggle(row)}
                  aria-label={row.name}
                >
                  <Switch.Thumb className="source-switch__knob" />
                </Switch.Root>
              </td>
            </tr>
          ))}
        </tbody>
      </table>

      <h3 className="settings-tab__section">SDK API Integration</h3>
      <p>You can send custom input signals to the application through the SDK API endpoint.</p>
      <p>
        <strong>SDK Endpoint:</strong> <code className="sdk-line">{`http://localhost:${port}/sdk/tick/:amount`}</code>
      </p>
      <p>
        <strong>Example Usage:</strong>
      </p>
      <pre className="sdk-example">
        {'# Send input value of 100\n'}
        {`curl http://localhost:${port}/sdk/tick/100`}
      </pre>
      <p className="settings-note">
        <strong>Note:</strong> Replace the <code>:amount</code> parameter with a numeric value to send as input. Higher
        values will increase intensity.
      </p>

      <h3 className="settings-tab__section">Plugins</h3>
      <table className="settings-table">
        <thead>
          <tr>
            <th>Plugin Name</th>
            <th>Action</th>
          </tr>
        </thead>
        <tbody>
          {plugins === null ? (
            <tr>
              <td colSpan={2}>Loading plugins...</td>
            </tr>
          ) : plugins.length === 0 ? (
            <tr>
              <td colSpan={2}>No plugins found. Plugins should be placed in the {kPluginsFolder} folder.</td>
            </tr>
          ) : (
            plugins.map((plugin) => (
              <tr key={plugin.name}>
                <td>{plugin.name}</td>
                <td>
                  <button type="button" className="plugin-open" onClick={() => openPlugin(plugin.name)}>
                    Open
                  </button>
                </td>
              </tr>
            ))
          )}
        </tbody>
      </table>
      <p className="settings-note">
        <strong>Note:</strong> Plugins are located in the {kPluginsFolder} folder. Each plugin should be in its
        own folder with an index.html file.
      </p>
    </section>
  );
}
