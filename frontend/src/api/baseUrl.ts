// Where the page's own requests go. The back end's serverURL and this
// address come from one build setting of the program: the page takes the
// addresses GetAppConfig reports (requests wait for its answer), so an app
// started for automation with a test server sends the page there too.

// Only for a page without the desktop shell (the Vite development server in
// a browser) or when GetAppConfig fails: the development API server, unless
// the page build names another (VITE_SONAVELL_SERVER_URL).
export const kFallbackServerURL: string = import.meta.env.VITE_SONAVELL_SERVER_URL || 'http://localhost:1323';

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

// Whether the program has told the page its server's address.
export function hasReportedServerURL(): boolean {
  return reportedServerURL !== '';
}

export function apiBaseURL(): string {
  return reportedServerURL || kFallbackServerURL;
}

// The web site with the terms page; without one the API server's own address
// (the development server serves a development terms page).
export function siteBaseURL(): string {
  return reportedSiteURL || apiBaseURL();
}
