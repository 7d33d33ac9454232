#pragma once
// Which provider sign-ins the page has started and may still come back to the
// sign-in callback service. Without it, any web site could send the user's
// browser to the callback with a code of the site's own account and sign the
// application in to that account.
//
// Thread contract: every method from any thread.

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace sonavell::localservices {

// The provider ("google" or "facebook") whose sign-in page on the API server
// at `apiServerURL` `address` is; nullopt for any other
// address.
std::optional<std::string> providerSignInOf(std::string_view address, std::string_view apiServerURL);

class PendingSignIn {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    // A sign-in left unfinished this long is forgotten.
    static constexpr auto kLifetime = std::chrono::minutes(10);

    explicit PendingSignIn(Clock clock = [] { return std::chrono::steady_clock::now(); });

    // Starts (or restarts) the provider's sign-in.
    void start(const std::string& provider);
    // True, once, while the provider's sign-in is pending; the call ends it.
    bool take(std::string_view provider);

private:
    Clock m_clock;
    std::mutex m_mutex;
    std::map<std::string, std::chrono::steady_clock::time_point, std::less<>> m_deadlines;
};

} // namespace sonavell::localservices
