import { call } from '../../bridge/bridge';
import { readyBaseURL } from '../../api/baseUrl';

// The provider pages open in the system browser. Google sends its answer to
// our sign-in callback service; the redirect address goes in as it is,
// without percent-encoding, as the API server expects it.
export async function googleSignInURL(): Promise<string> {
  const port = await call('GetAuthServerPort');
  return `${await readyBaseURL()}/auth/desktop/google?redirectUrl=http://localhost:${port}/auth/google/callback`;
}

export async function facebookSignInURL(): Promise<string> {
  return `${await readyBaseURL()}/auth/desktop/facebook`;
}

export type Provider = 'google' | 'facebook';

// Both providers answer through the sign-in callback service. When it could
// not start (another program holds its one port) AuthService says why, and
// the buttons show that instead of opening a sign-in that cannot come back.
export async function providerSignInUnavailable(): Promise<string | null> {
  try {
    await call('AuthService');
    return null;
  } catch (reason) {
    return reason instanceof Error ? reason.message : String(reason);
  }
}

// Opens the provider's page in the browser; fails with the back end's reason
// when the browser could not be asked.
export async function openProviderSignIn(provider: Provider): Promise<void> {
  await call('OpenURL', provider === 'google' ? await googleSignInURL() : await facebookSignInURL());
}
