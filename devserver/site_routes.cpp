// Pages of the product's web site that the program shows, in a development
// form: the registration page frames the terms and privacy page, so a
// development build has a real page to show.

#include "server_state.h"

namespace sonavell::devserver {

namespace {

constexpr std::string_view kTermsPage = R"html(<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>Terms and Privacy Policy (development)</title>
<style>body{font-family:sans-serif;max-width:44em;margin:2em auto;padding:0 1em;line-height:1.5;color:#222;background:#fff}
.note{background:#fff4d6;padding:.6em 1em;border-radius:6px}</style></head>
<body>
<h1>Terms and Privacy Policy</h1>
<p class="note">Development server: this page stands in for the web site's terms and privacy page.
It is not a legal text and binds nobody.</p>
<h2>Terms</h2>
<p>Sonavell plays music that follows how active you are. You may use the development server to build and
try the program on your own machine. Tracks and accounts on it are test data and may be deleted at any time.</p>
<h2>Privacy</h2>
<p>The development server keeps the accounts, playlists, uploads and log records you create in its own
data folder on this machine and sends nothing elsewhere. Delete that folder to remove them.</p>
</body></html>
)html";

} // namespace

void addSiteRoutes(ServerState& state)
{
    state.http.Get(R"(/terms_and_privacy/?)", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(std::string(kTermsPage), "text/html; charset=utf-8");
    });
}

} // namespace sonavell::devserver
