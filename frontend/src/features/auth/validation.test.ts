import { describe, expect, it } from 'vitest';
import { isEmail, registrationProblem, signInProblem, type Registration } from './validation';

describe('email form', () => {
  it.each([
    ['a@b.c', true],
    ['ann.lee@example.com', true],
    ['a@b', false],
    ['a@.', false],
    ['@b.c', false],
    ['a b@c.d', false],
    ['a@@b.c', false],
    ['a@b.', false],
  ])('%s → %s', (email, valid) => {
    expect(isEmail(email)).toBe(valid);
  });
});

describe('sign-in checks: the first failing rule only', () => {
  const good = 'a@b.cd';
  it.each([
    ['   ', '', 'Please enter your email address'],
    ['a@b', '', 'Please enter a valid email address'],
    [good, '', 'Please enter your password'],
    [good, '1234567', 'Password must be at least 8 characters long'],
    [good, 'x'.repeat(21), 'Password must be no more than 20 characters long'],
    [good, '12345678', null],
    [good, 'x'.repeat(20), null],
    [` ${good} `, '12345678', null],
  ])('%j / %j → %s', (email, password, problem) => {
    expect(signInProblem({ email, password })?.text ?? null).toBe(problem);
  });
});

describe('registration checks: the first failing rule only', () => {
  const good: Registration = {
    firstName: 'Ann',
    lastName: 'Lee',
    email: 'ann@example.com',
    phoneNumber: '123',
    password: 'password1',
    repeatPassword: 'password1',
    acceptedTerms: true,
  };
  const allWrong: Registration = {
    firstName: '   ',
    lastName: '',
    email: 'bad',
    phoneNumber: '',
    password: 'short',
    repeatPassword: '',
    acceptedTerms: false,
  };
  it.each<[string, Partial<Registration>, string | null]>([
    ['first name of spaces, everything else wrong too', allWrong, 'Please enter your first name'],
    ['last name', { lastName: ' ', email: '' }, 'Please enter your last name'],
    ['email', { email: ' ', phoneNumber: '' }, 'Please enter your email address'],
    ['phone', { phoneNumber: '  ', password: '' }, 'Please enter your phone number'],
    ['password', { password: '', repeatPassword: '' }, 'Please enter a password'],
    ['repeated password', { repeatPassword: '', email: 'bad' }, 'Please confirm your password'],
    ['email form before password length', { email: 'a@b', password: 'short', repeatPassword: 'short' }, 'Please enter a valid email address'],
    ['short password', { password: 'short', repeatPassword: 'other' }, 'Password must be at least 8 characters long'],
    ['long password', { password: 'x'.repeat(21), repeatPassword: 'x' }, 'Password must be no more than 20 characters long'],
    ['passwords differ', { repeatPassword: 'password2', acceptedTerms: false }, 'Passwords do not match'],
    ['terms', { acceptedTerms: false }, 'Please accept the terms and privacy policy to continue'],
    ['all good', {}, null],
  ])('%s', (_, change, problem) => {
    expect(registrationProblem({ ...good, ...change })?.text ?? null).toBe(problem);
  });
});
