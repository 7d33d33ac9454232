#pragma once
// Which provider sign-ins the page has started and may still come back to the
// sign-in callback service. Without it, any web site could send the user's
// browser to the callback with a code of the site's own account and sign the
// application in to that account.
//
// Each sign-in gets a fresh random state (OAuth's "state" parameter): it goes
// out in the provider's address, the provider hands it back with the
// callback, and only a callback carrying it is taken. A web site that fires
// the callback cannot know it, so its callback neither signs the user in nor
// uses up the user's own sign-in.
//
// Thread contract: every method from any thread.

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
    // A person may press a provider's button again before finishing in the
    // browser; each of the latest few sign-ins can still come back.
    static constexpr std::size_t kMaxPendingPerProvider = 4;
    static constexpr std::size_t kStateBytes = 32;

    explicit PendingSignIn(Clock clock = [] { return std::chrono::steady_clock::now(); });

    // Starts a sign-in with the provider; answers its state.
    std::string start(const std::string& provider);
    // True, once, while a sign-in with the provider is pending under `state`;
    // a taken sign-in ends every pending sign-in with the provider. Any other
    // state (none, a wrong one, an expired one) is refused and changes nothing.
    bool take(std::string_view provider, std::string_view state);

private:
    struct Pending {
        std::string state;
        std::chrono::steady_clock::time_point deadline;
    };
    Clock m_clock;
    std::mutex m_mutex;
    std::map<std::string, std::vector<Pending>, std::less<>> m_pending;
};

// The query parameter that carries the state out and back.
inline constexpr std::string_view kStateParameter = "state";

// The address to open for a provider's sign-in: `address` with the state
// added to its query.
std::string withSignInState(std::string_view address, std::string_view state);

} // namespace sonavell::localservices
