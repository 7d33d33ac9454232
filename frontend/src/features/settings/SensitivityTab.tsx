// "Input Sensitivity": presets and fine-tuning of the level's response.
export function SensitivityTab() {
  return <h2 className="settings-tab__title">Input Sensitivity</h2>;
}
