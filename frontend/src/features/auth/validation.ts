// Sign-in and registration checks: each form reports only its first
// failing rule, in the order below, and sends nothing then.

// Text without spaces or "@", "@", text, a full stop, text.
const kEmailForm = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;
export const kMinPasswordLength = 8;
export const kMaxPasswordLength = 20;

export function isEmail(text: string): boolean {
  return kEmailForm.test(text);
}

export interface Credentials {
  email: string;
  password: string;
}

// The first failing rule: its text, and the field it is about (marked
// invalid and given focus by the form).
export interface FormProblem<F extends string> {
  field: F;
  text: string;
}

export function signInProblem({ email, password }: Credentials): FormProblem<keyof Credentials> | null {
  const trimmed = email.trim();
  const on = (field: keyof Credentials, text: string) => ({ field, text });
  if (trimmed === '') return on('email', 'Please enter your email address');
  if (!isEmail(trimmed)) return on('email', 'Please enter a valid email address');
  if (password === '') return on('password', 'Please enter your password');
  if (password.length < kMinPasswordLength) return on('password', 'Password must be at least 8 characters long');
  if (password.length > kMaxPasswordLength) return on('password', 'Password must be no more than 20 characters long');
  return null;
}

export interface Registration {
  firstName: string;
  lastName: string;
  email: string;
  phoneNumber: string;
  password: string;
  repeatPassword: string;
  acceptedTerms: boolean;
}

export function registrationProblem(form: Registration): FormProblem<keyof Registration> | null {
  const on = (field: keyof Registration, text: string) => ({ field, text });
  if (form.firstName.trim() === '') return on('firstName', 'Please enter your first name');
  if (form.lastName.trim() === '') return on('lastName', 'Please enter your last name');
  if (form.email.trim() === '') return on('email', 'Please enter your email address');
  if (form.phoneNumber.trim() === '') return on('phoneNumber', 'Please enter your phone number');
  if (form.password === '') return on('password', 'Please enter a password');
  if (form.repeatPassword === '') return on('repeatPassword', 'Please confirm your password');
  if (!isEmail(form.email.trim())) return on('email', 'Please enter a valid email address');
  if (form.password.length < kMinPasswordLength) return on('password', 'Password must be at least 8 characters long');
  if (form.password.length > kMaxPasswordLength) return on('password', 'Password must be no more than 20 characters long');
  if (form.password !== form.repeatPassword) return on('repeatPassword', 'Passwords do not match');
  if (!form.acceptedTerms) return on('acceptedTerms', 'Please accept the terms and privacy policy to continue');
  return null;
}
