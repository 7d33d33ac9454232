// "Input Sources": activity sources, the SDK endpoint and plug-ins.
export function SourcesTab() {
  return <h2 className="settings-tab__title">Input Sources</h2>;
}
