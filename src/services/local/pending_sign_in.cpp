#include "services/local/pending_sign_in.h"

namespace sonavell::localservices {

namespace {
constexpr std::string_view kSignInPath = "/auth/desktop/";
constexpr std::string_view kProviders[] = {"google", "facebook"};
}

std::optional<std::string> providerSignInOf(std::string_view address, std::string_view apiServerURL)
{
    // The page joins paths to the address without its trailing slashes.
    while (apiServerURL.ends_with('/'))
        apiServerURL.remove_suffix(1);
    if (apiServerURL.empty() || !address.starts_with(apiServerURL))
        return std::nullopt;
    address.remove_prefix(apiServerURL.size());
    if (!address.starts_with(kSignInPath))
        return std::nullopt;
    address.remove_prefix(kSignInPath.size());
    for (auto provider : kProviders) {
        if (!address.starts_with(provider))
            continue;
        auto after = address.substr(provider.size());
        if (after.empty() || after.front() == '?')
            return std::string(provider);
    }
    return std::nullopt;
}

PendingSignIn::PendingSignIn(Clock clock)
    : m_clock(std::move(clock))
{
}

void PendingSignIn::start(const std::string& provider)
{
    std::lock_guard lock(m_mutex);
    m_deadlines[provider] = m_clock() + kLifetime;
}

bool PendingSignIn::take(std::string_view provider)
{
    std::lock_guard lock(m_mutex);
    auto found = m_deadlines.find(provider);
    if (found == m_deadlines.end())
        return false;
    bool current = m_clock() <= found->second;
    m_deadlines.erase(found);
    return current;
}

} // namespace sonavell::localservices
