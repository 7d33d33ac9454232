// Where the page's own requests go. The back end's serverURL and this
// address come from the same build setting: the page takes the addresses
// GetAppConfig reports once it has answered, so an app started for
// automation with a test server sends the page there too. Until then the
// page build's addresses hold.

// Set by the page build (VITE_SONAVELL_SERVER_URL); a default build points
// at the development server.
export const kBuildServerURL: string = import.meta.env.VITE_SONAVELL_SERVER_URL || 'http://localhost:1323';

// The web site with the terms page (VITE_SONAVELL_SITE_URL). Empty means the
// API server's own address: the development server serves a development
// terms page.
export const kBuildSiteURL: string = import.meta.env.VITE_SONAVELL_SITE_URL || '';

export interface ReportedAddresses {
  serverURL?: string;
  termsURL?: string;
}

let reportedServerURL = '';
let reportedSiteURL = '';

const withoutTrailingSlash = (url: string | undefined) => (url ?? '').replace(/\/+$/, '');

export function setReportedServerURL(url: string) {
  reportedServerURL = withoutTrailingSlash(url);
}

export function setReportedAddresses({ serverURL, termsURL }: ReportedAddresses) {
  reportedServerURL = withoutTrailingSlash(serverURL);
  reportedSiteURL = withoutTrailingSlash(termsURL);
}

// Requests made before GetAppConfig has answered wait for its addresses.
let pendingAddresses: Promise<void> = Promise.resolve();

export function awaitReportedAddresses(answer: Promise<ReportedAddresses>) {
  pendingAddresses = answer.then(setReportedAddresses, () => {});
}

export async function readyBaseURL(): Promise<string> {
  await pendingAddresses;
  return apiBaseURL();
}

export function apiBaseURL(): string {
  return reportedServerURL || kBuildServerURL;
}

export function siteBaseURL(): string {
  return reportedSiteURL || kBuildSiteURL || apiBaseURL();
}
