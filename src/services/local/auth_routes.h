#pragma once
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include <httplib.h>

#include "services/local/pending_sign_in.h"

namespace sonavell::localservices {

struct AuthRouteOptions {
    // The API server's base address, without a trailing slash.
    std::function<std::string()> apiServerURL;
    // The sign-in callback service's own port text.
    std::function<std::string()> authPort;
    // Around the handling of an accepted callback: the window hides while the
    // API server is asked and shows again on every way out. Either may be empty.
    std::function<void()> hideWindow;
    std::function<void()> showWindow;
    // Takes the API server's answer to a successful sign-in with the provider
    // ("google", "facebook"). May be empty.
    std::function<void(const std::string& provider, const std::string& answer)> signedIn;
    // The sign-ins the page started; a callback without the state of a
    // pending sign-in (or with no record at all) is refused.
    PendingSignIn* pendingSignIn = nullptr;
    // A silent API server must not keep the window hidden for ever.
    std::chrono::milliseconds forwardTimeout{std::chrono::seconds(30)};
};

// Percent-escapes a query component; a space becomes "+".
std::string queryEscape(std::string_view text);
// Keys in ascending byte order, each key's values in their order, "&"-joined.
std::string encodeQuery(const std::multimap<std::string, std::string>& parameters);

// GET /auth/google/callback and GET /auth/facebook/callback: when the
// callback carries the state of a pending sign-in with the provider, forward the provider's answer to the API
// server and hand a successful reply to the page.
void setupAuthRoutes(httplib::Server& server, AuthRouteOptions options);

} // namespace sonavell::localservices
