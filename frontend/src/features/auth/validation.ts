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

export function signInProblem({ email, password }: Credentials): string | null {
  const trimmed = email.trim();
  if (trimmed === '') return 'Please enter your email address';
  if (!isEmail(trimmed)) return 'Please enter a valid email address';
  if (password === '') return 'Please enter your password';
  if (password.length < kMinPasswordLength) return 'Password must be at least 8 characters long';
  if (password.length > kMaxPasswordLength) return 'Password must be no more than 20 characters long';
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

export function registrationProblem(form: Registration): string | null {
  if (form.firstName.trim() === '') return 'Please enter your first name';
  if (form.lastName.trim() === '') return 'Please enter your last name';
  if (form.email.trim() === '') return 'Please enter your email address';
  if (form.phoneNumber.trim() === '') return 'Please enter your phone number';
  if (form.password === '') return 'Please enter a password';
  if (form.repeatPassword === '') return 'Please confirm your password';
  if (!isEmail(form.email.trim())) return 'Please enter a valid email address';
  if (form.password.length < kMinPasswordLength) return 'Password must be at least 8 characters long';
  if (form.password.length > kMaxPasswordLength) return 'Password must be no more than 20 characters long';
  if (form.password !== form.repeatPassword) return 'Passwords do not match';
  if (!form.acceptedTerms) return 'Please accept the terms and privacy policy to continue';
  return null;
}
