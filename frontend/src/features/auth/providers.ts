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

export async function openProviderSignIn(provider: Provider): Promise<void> {
  try {
    await call('OpenURL', provider === 'google' ? await googleSignInURL() : await facebookSignInURL());
  } catch (reason) {
    console.error(`opening the ${provider} sign-in failed:`, reason);
  }
}
