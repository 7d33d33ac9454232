import { Fragment, useEffect, useRef, useState, type FormEvent } from 'react';
import { toast } from 'react-toastify';
import { useAppDispatch } from '../../app/hooks';
import { plainClient } from '../../api/plainClient';
import { HttpError, serverMessage } from '../../api/http';
import { setCurrentPage } from '../../ui/pageSlice';
import { AuthLayout } from './AuthLayout';
import { ProviderButtons } from './ProviderButtons';
import { rememberSignIn } from './session';
import { TermsDialog } from './TermsDialog';
import type { UserRecord } from './userSlice';
import { useProviderCallbacks } from './useProviderCallbacks';
import { registrationProblem, type Registration } from './validation';
import { useFieldProblem } from './useFieldProblem';

export const kEmailTaken = 'User with this email already exists';
// The API server answers a taken email with this status and code.
const kConflictStatus = 209;
const kConflictCode = 'internal.conflict';

type TextField = Exclude<keyof Registration, 'acceptedTerms'>;

const kFields: { name: TextField; placeholder: string; type: string; autoComplete: string }[] = [
  { name: 'firstName', placeholder: 'First Name', type: 'text', autoComplete: 'given-name' },
  { name: 'lastName', placeholder: 'Last Name', type: 'text', autoComplete: 'family-name' },
  { name: 'email', placeholder: 'Email', type: 'email', autoComplete: 'email' },
  { name: 'password', placeholder: 'Password', type: 'password', autoComplete: 'new-password' },
  { name: 'repeatPassword', placeholder: 'Repeat Password', type: 'password', autoComplete: 'new-password' },
  { name: 'phoneNumber', placeholder: 'Phone', type: 'tel', autoComplete: 'tel' },
];

const kEmptyForm: Registration = {
  firstName: '',
  lastName: '',
  email: '',
  phoneNumber: '',
  password: '',
  repeatPassword: '',
  acceptedTerms: false,
};

function isConflict(status: number, data: unknown) {
  return status === kConflictStatus && (data as { Code?: unknown } | null)?.Code === kConflictCode;
}

export function RegisterPage() {
  const dispatch = useAppDispatch();
  const [form, setForm] = useState<Registration>(kEmptyForm);
  const [busy, setBusy] = useState(false);
  const [termsOpen, setTermsOpen] = useState(false);
  const fieldProblem = useFieldProblem<keyof Registration>();
  // Once the user has left this page ("Back to Login", a provider sign-in),
  // a registration answer still on its way changes nothing.
  const left = useRef(false);
  useEffect(() => {
    left.current = false;
    return () => {
      left.current = true;
    };
  }, []);
  useProviderCallbacks();

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    const problem = registrationProblem(form);
    if (problem) {
      toast.error(problem.text);
      fieldProblem.mark(problem.field, problem.text);
      return;
    }
    const email = form.email.trim();
    const record = {
      email,
      password: form.password,
      firstName: form.firstName.trim(),
      lastName: form.lastName.trim(),
      phoneNumber: form.phoneNumber.trim(),
    };
    setBusy(true);
    try {
      const { status, data } = await plainClient.post<UserRecord>('/api/user', record);
      if (left.current) return;
      if (isConflict(status, data)) {
        toast.error(serverMessage(data) ?? kEmailTaken);
        setBusy(false);
        return;
      }
      await dispatch(rememberSignIn(data, email));
      setBusy(false);
      dispatch(setCurrentPage('index'));
    } catch (reason) {
      if (left.current) return;
      console.error('registration failed:', reason);
      if (reason instanceof HttpError && (reason.status === 209 || reason.status === 409))
        toast.error(serverMessage(reason.data) ?? kEmailTaken);
      else toast.error('Registration failed. Please try again.');
      setBusy(false);
    }
  };

  return (
    <AuthLayout title="Create Account">
      {/* The checks below explain a wrong field next to it; the web view's
          own validation would only move the focus. */}
      <form className="auth-form" noValidate onSubmit={(event) => void submit(event)}>
        {kFields.map((field) => (
          <Fragment key={field.name}>
            <input
              className="auth-input"
              type={field.type}
              placeholder={field.placeholder}
              aria-label={field.placeholder}
              autoComplete={field.autoComplete}
              required
              {...fieldProblem.fieldProps(field.name)}
              value={form[field.name]}
              onChange={(event) => {
                fieldProblem.clear(field.name);
                setForm({ ...form, [field.name]: event.target.value });
              }}
            />
            {fieldProblem.message(field.name)}
          </Fragment>
        ))}
        <div className="terms-check">
          {/* Named by the whole sentence, terms included, though the terms
              are a button of their own. */}
          <input
            id="accept-terms"
            type="checkbox"
            aria-labelledby="accept-terms-label accept-terms-link"
            {...fieldProblem.fieldProps('acceptedTerms')}
            checked={form.acceptedTerms}
            onChange={(event) => {
              fieldProblem.clear('acceptedTerms');
              setForm({ ...form, acceptedTerms: event.target.checked });
            }}
          />
          <label id="accept-terms-label" htmlFor="accept-terms">
            I accept the
          </label>{' '}
          <button id="accept-terms-link" type="button" className="link-button" onClick={() => setTermsOpen(true)}>
            terms and privacy policy
          </button>
        </div>
        {fieldProblem.message('acceptedTerms')}
        <button type="submit" className="auth-button auth-button--green" disabled={busy || !form.acceptedTerms}>
          {busy ? 'Registering...' : 'Register'}
        </button>
        <button type="button" className="auth-button auth-button--blue" onClick={() => dispatch(setCurrentPage('login'))}>
          Back to Login
        </button>
      </form>
      <div className="auth-divider" role="separator" />
      <ProviderButtons enabled={form.acceptedTerms} />
      <TermsDialog open={termsOpen} onClose={() => setTermsOpen(false)} />
    </AuthLayout>
  );
}
