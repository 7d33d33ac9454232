import { useState, type FormEvent } from 'react';
import { toast } from 'react-toastify';
import { useAppDispatch, useAppSelector } from '../../app/hooks';
import { plainClient } from '../../api/plainClient';
import { setCurrentPage } from '../../ui/pageSlice';
import { AuthLayout } from './AuthLayout';
import { ProviderButtons } from './ProviderButtons';
import { kSessionEnded, kSignInFailed, rememberSignIn } from './session';
import { setUser, type UserRecord } from './userSlice';
import { useProviderCallbacks } from './useProviderCallbacks';
import { signInProblem } from './validation';
import { useFieldProblem } from './useFieldProblem';
import { useFirstScreenMark } from '../../ui/firstScreen';

export function LoginPage() {
  const dispatch = useAppDispatch();
  const [email, setEmail] = useState('');
  const [password, setPassword] = useState('');
  const [busy, setBusy] = useState(false);
  const fieldProblem = useFieldProblem<'email' | 'password'>();
  const sessionEnded = useAppSelector((state) => state.user.signedOutBecause === 'sessionEnded');
  useProviderCallbacks();
  useFirstScreenMark();

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    const problem = signInProblem({ email, password });
    if (problem) {
      toast.error(problem.text);
      fieldProblem.mark(problem.field, problem.text);
      return;
    }
    const enteredEmail = email.trim();
    setBusy(true);
    try {
      const { data } = await plainClient.post<UserRecord>('/api/user/login', { email: enteredEmail, password });
      // An answer without a token signs nobody in.
      if (!data?.accessToken) {
        toast.error(kSignInFailed);
        setBusy(false);
        return;
      }
      await dispatch(rememberSignIn(data, enteredEmail));
      setBusy(false);
      dispatch(setCurrentPage('index'));
    } catch (reason) {
      console.error('sign-in failed:', reason);
      dispatch(setUser({ isLogged: false }));
      dispatch(setCurrentPage('login'));
      toast.warning(kSignInFailed);
      setBusy(false);
    }
  };

  return (
    <AuthLayout title="Login">
      {sessionEnded && (
        <p className="auth-notice" role="status">
          {kSessionEnded}
        </p>
      )}
      {/* The checks below explain a wrong field next to it; the web view's
          own validation would only move the focus. */}
      <form className="auth-form" noValidate onSubmit={(event) => void submit(event)}>
        <input
          className="auth-input"
          type="email"
          placeholder="Email"
          aria-label="Email"
          autoComplete="email"
          required
          {...fieldProblem.fieldProps('email')}
          value={email}
          onChange={(event) => {
            fieldProblem.clear('email');
            setEmail(event.target.value);
          }}
        />
        {fieldProblem.message('email')}
        <input
          className="auth-input"
          type="password"
          placeholder="Password"
          aria-label="Password"
          autoComplete="current-password"
          required
          {...fieldProblem.fieldProps('password')}
          value={password}
          onChange={(event) => {
            fieldProblem.clear('password');
            setPassword(event.target.value);
          }}
        />
        {fieldProblem.message('password')}
        <button type="submit" className="auth-button auth-button--blue" disabled={busy}>
          {busy ? 'Logging in...' : 'Login'}
        </button>
        <button
          type="button"
          className="auth-button auth-button--green"
          disabled={busy}
          onClick={() => dispatch(setCurrentPage('register'))}
        >
          Register
        </button>
      </form>
      <div className="auth-divider" role="separator" />
      <ProviderButtons />
    </AuthLayout>
  );
}
