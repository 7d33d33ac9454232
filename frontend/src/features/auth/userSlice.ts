import { createSlice, type PayloadAction } from '@reduxjs/toolkit';

export interface UserState {
  isLogged: boolean;
  id?: string;
  firstName?: string;
  lastName?: string;
  email?: string;
  phoneNumber?: string;
  accessToken?: string;
  // Why the sign-in page is shown, when the user did not choose it; gone
  // with the next sign-in.
  signedOutBecause?: SignOutCause;
}

export type SignOutCause = 'sessionEnded';

// A sign-in answer, a profile or a provider payload: whatever of the user's
// fields it carries.
export type UserRecord = Partial<UserState> & Record<string, unknown>;

export const initialUserState: UserState = {
  isLogged: false,
  id: '',
  firstName: '',
  lastName: '',
  email: '',
  phoneNumber: '',
  accessToken: '',
};

const kUserFields = ['id', 'firstName', 'lastName', 'email', 'phoneNumber', 'accessToken'] as const;

export const userSlice = createSlice({
  name: 'user',
  initialState: initialUserState,
  reducers: {
    // Copies the seven fields; one the record lacks becomes unset.
    setUser(_state, action: PayloadAction<UserRecord>) {
      const record = action.payload;
      const next: UserState = { isLogged: record.isLogged === true };
      for (const field of kUserFields) {
        const value = record[field];
        if (value !== undefined && value !== null) next[field] = String(value);
      }
      return next;
    },
    clearUser() {
      return initialUserState;
    },
    // The server no longer knows the session: the sign-in page says so.
    sessionEnded(state) {
      state.signedOutBecause = 'sessionEnded';
    },
  },
});

export const { setUser, clearUser, sessionEnded } = userSlice.actions;
