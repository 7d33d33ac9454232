// Where the page's own requests go. The back end's serverURL (from
// GetAppConfig) and this address come from the same build setting; the
// page takes the address GetAppConfig reports once it is known, so an app
// started for automation with a test server address sends the page there
// too. Until then the build's address holds.

// Set by the page build (SONAVELL_SERVER_URL); a default build points at the
// development server.
export const kBuildServerURL: string = import.meta.env.VITE_SONAVELL_SERVER_URL || 'http://localhost:1323';

// The web site with the terms page. Empty means the API server's own address:
// the development server serves a development terms page.
export const kBuildSiteURL: string = import.meta.env.VITE_SONAVELL_SITE_URL || '';

let reportedServerURL = '';

export function setReportedServerURL(url: string) {
  reportedServerURL = url.replace(/\/+$/, '');
}

// Requests made before GetAppConfig has answered wait for its address.
let pendingServerURL: Promise<void> = Promise.resolve();

export function awaitReportedServerURL(answer: Promise<string>) {
  pendingServerURL = answer.then(setReportedServerURL, () => {});
}

export async function readyBaseURL(): Promise<string> {
  await pendingServerURL;
  return apiBaseURL();
}

export function apiBaseURL(): string {
  return reportedServerURL || kBuildServerURL;
}

export function siteBaseURL(): string {
  return kBuildSiteURL || apiBaseURL();
}
