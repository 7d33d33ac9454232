#pragma once
// What the embedded page may load and call: its Content-Security-Policy,
// built from the addresses this build (or an automation run) talks to.

#include <string>
#include <string_view>

namespace sonavell::app {

// Scripts, styles and fonts come only from the program itself (no inline
// script, no eval); the page talks to the API server and to the local
// services on the loopback interface, shows covers from those, and frames
// only the web site's terms page.
std::string pageContentSecurityPolicy(std::string_view serverURL, std::string_view termsSiteURL);

// "scheme://host[:port]" of an absolute address, lower-cased scheme and host;
// empty when the address has no scheme or host.
std::string originOf(std::string_view url);

} // namespace sonavell::app
