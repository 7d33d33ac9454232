// "Account Settings": profile, email and password.
export function AccountSettings() {
  return <h2 className="settings-tab__title">Account Settings</h2>;
}
