import { useEffect, useState, type FormEvent, type InputHTMLAttributes, type ReactNode } from 'react';
import { toast } from 'react-toastify';
import { useAppDispatch, useAppSelector } from '../../app/hooks';
import { authClient } from '../../api/authClient';
import { call } from '../../bridge/bridge';
import { HttpError, serverMessage } from '../../api/http';
import { setUser, type UserRecord, type UserState } from './userSlice';
import { kMaxPasswordLength, kMinPasswordLength } from './validation';
import * as Tabs from '@radix-ui/react-tabs';
import './AccountSettings.css';

// The toasts of this tab close sooner than the page's others.
export const kAccountToastMs = 3000;

type AccountTab = 'profile' | 'email' | 'password';
const kTabs: { id: AccountTab; label: string }[] = [
  { id: 'profile', label: 'Profile' },
  { id: 'email', label: 'Email' },
  { id: 'password', label: 'Password' },
];

const succeed = (text: string) => toast.success(text, { autoClose: kAccountToastMs });
// A refused session has signed the user out already, and the sign-in page
// says why: a toast about the change would only confuse.
const fail = (text: string, error?: unknown) => {
  if (error instanceof HttpError && error.status === 401) return;
  toast.error(text, { autoClose: kAccountToastMs });
};

// The server's reason when it gave one.
function reasonOf(error: unknown): string | undefined {
  if (!(error instanceof HttpError)) return undefined;
  const data = error.data as { message?: unknown } | null;
  return serverMessage(error.data) ?? (typeof data?.message === 'string' && data.message ? data.message : undefined);
}

function Field({ label, ...input }: { label: string } & InputHTMLAttributes<HTMLInputElement>) {
  return (
    <label className="account-field">
      <span className="account-field__label">{label}</span>
      <input className="account-field__input" {...input} />
    </label>
  );
}

function AccountForm({
  intro,
  busy,
  action,
  onSubmit,
  children,
}: {
  intro: string;
  busy: boolean;
  action: string;
  onSubmit: () => Promise<void>;
  children: ReactNode;
}) {
  const submit = (event: FormEvent) => {
    event.preventDefault();
    void onSubmit();
  };
  return (
    <form className="account-form" onSubmit={submit}>
      <p className="account-form__intro">{intro}</p>
      {children}
      <button type="submit" className="account-form__button" disabled={busy}>
        {busy ? 'Updating...' : action}
      </button>
    </form>
  );
}

function ProfileTab({ user }: { user: UserState }) {
  const dispatch = useAppDispatch();
  const [firstName, setFirstName] = useState(user.firstName ?? '');
  const [lastName, setLastName] = useState(user.lastName ?? '');
  const [phoneNumber, setPhoneNumber] = useState(user.phoneNumber ?? '');
  const [busy, setBusy] = useState(false);
  useEffect(() => {
    setFirstName(user.firstName ?? '');
    setLastName(user.lastName ?? '');
    setPhoneNumber(user.phoneNumber ?? '');
  }, [user]);

  const submit = async () => {
    setBusy(true);
    try {
      const { data } = await authClient.put<UserRecord>('/api/user', { firstName, lastName, phoneNumber });
      dispatch(setUser({ ...user, ...(data ?? {}), isLogged: true }));
      succeed('Profile updated successfully');
    } catch (error) {
      fail('Failed to update profile', error);
    }
    setBusy(false);
  };

  return (
    <AccountForm intro="Update your profile information below." busy={busy} action="Update Profile" onSubmit={submit}>
      <Field label="First Name" placeholder="Enter your first name" required value={firstName} onChange={(e) => setFirstName(e.target.value)} />
      <Field label="Last Name" placeholder="Enter your last name" required value={lastName} onChange={(e) => setLastName(e.target.value)} />
      <Field label="Phone Number" type="tel" placeholder="Enter your phone number" value={phoneNumber} onChange={(e) => setPhoneNumber(e.target.value)} />
    </AccountForm>
  );
}

function EmailTab({ user }: { user: UserState }) {
  const dispatch = useAppDispatch();
  const [email, setEmail] = useState('');
  const [password, setPassword] = useState('');
  const [busy, setBusy] = useState(false);
  useEffect(() => {
    setEmail('');
    setPassword('');
  }, [user]);

  const submit = async () => {
    if (!email || !password) {
      fail('Email and current password are required');
      return;
    }
    setBusy(true);
    try {
      const { data } = await authClient.put<UserRecord>('/api/user/email', { email, password });
      const changed = data?.email ?? email;
      dispatch(setUser({ ...user, email: changed, isLogged: true }));
      // An offline start shows the account from the back end's store.
      await call('SaveToStore', 'email', changed).catch((reason) => console.error('saving email failed:', reason));
      setEmail('');
      setPassword('');
      succeed('Email updated successfully');
    } catch (error) {
      fail(reasonOf(error) ?? 'Failed to update email', error);
    }
    setBusy(false);
  };

  return (
    <AccountForm
      intro="Update your email address. You will need to enter your current password for security."
      busy={busy}
      action="Update Email"
      onSubmit={submit}
    >
      <Field label="Current Email" type="email" value={user.email ?? ''} readOnly />
      <Field label="New Email Address" type="email" placeholder="Enter new email address" required value={email} onChange={(e) => setEmail(e.target.value)} />
      <Field
        label="Current Password"
        type="password"
        placeholder="Enter your current password"
        required
        autoComplete="current-password"
        value={password}
        onChange={(e) => setPassword(e.target.value)}
      />
    </AccountForm>
  );
}

function PasswordTab() {
  const [oldPassword, setOldPassword] = useState('');
  const [newPassword, setNewPassword] = useState('');
  const [newPasswordConfirm, setNewPasswordConfirm] = useState('');
  const [busy, setBusy] = useState(false);

  const submit = async () => {
    if (newPassword !== newPasswordConfirm) {
      fail('New passwords do not match');
      return;
    }
    if (newPassword.length < kMinPasswordLength || newPassword.length > kMaxPasswordLength) {
      fail('Password must be between 8-20 characters');
      return;
    }
    setBusy(true);
    try {
      await authClient.put('/api/user/password', { oldPassword, newPassword, newPasswordConfirm });
      setOldPassword('');
      setNewPassword('');
      setNewPasswordConfirm('');
      succeed('Password updated successfully');
    } catch (error) {
      fail(reasonOf(error) ?? 'Failed to update password', error);
    }
    setBusy(false);
  };

  // No maxLength: a longer password pasted in must meet the length message,
  // not be cut to 20 characters and accepted.
  const limits = { minLength: kMinPasswordLength };
  return (
    <AccountForm intro="Update your password. Password must be between 8-20 characters." busy={busy} action="Update Password" onSubmit={submit}>
      <Field
        label="Current Password"
        type="password"
        placeholder="Enter current password"
        autoComplete="current-password"
        value={oldPassword}
        onChange={(e) => setOldPassword(e.target.value)}
      />
      <Field
        label="New Password"
        type="password"
        placeholder="Enter new password"
        autoComplete="new-password"
        {...limits}
        value={newPassword}
        onChange={(e) => setNewPassword(e.target.value)}
      />
      <Field
        label="Confirm New Password"
        type="password"
        placeholder="Confirm new password"
        autoComplete="new-password"
        {...limits}
        value={newPasswordConfirm}
        onChange={(e) => setNewPasswordConfirm(e.target.value)}
      />
    </AccountForm>
  );
}

// "Account Settings" in the Settings dialog.
export function AccountSettings() {
  const user = useAppSelector((state) => state.user);
  const [tab, setTab] = useState<AccountTab>('profile');
  return (
    <section className="account-settings">
      <h2 className="settings-tab__title">Account Settings</h2>
      <Tabs.Root value={tab} onValueChange={(value) => setTab(value as AccountTab)}>
        <Tabs.List className="account-tabs" aria-label="Account">
          {kTabs.map((entry) => (
            <Tabs.Trigger
              key={entry.id}
              value={entry.id}
              className={`account-tabs__tab ${tab === entry.id ? 'is-active' : ''}`}
            >
              {entry.label}
            </Tabs.Trigger>
          ))}
        </Tabs.List>
        <Tabs.Content value="profile">
          <ProfileTab user={user} />
        </Tabs.Content>
        <Tabs.Content value="email">
          <EmailTab user={user} />
        </Tabs.Content>
        <Tabs.Content value="password">
          <PasswordTab />
        </Tabs.Content>
      </Tabs.Root>
    </section>
  );
}
