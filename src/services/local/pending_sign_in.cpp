#include "services/local/pending_sign_in.h"

#include "common/secrets.h"

#include <algorithm>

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

std::string PendingSignIn::start(const std::string& provider)
{
    auto state = randomSecretHex(kStateBytes);
    std::lock_guard lock(m_mutex);
    auto& pending = m_pending[provider];
    auto now = m_clock();
    std::erase_if(pending, [&](Pending const& entry) { return entry.deadline < now; });
    if (pending.size() >= kMaxPendingPerProvider)
        pending.erase(pending.begin());
    pending.push_back({state, now + kLifetime});
    return state;
}

bool PendingSignIn::take(std::string_view provider, std::string_view state)
{
    std::lock_guard lock(m_mutex);
    auto found = m_pending.find(provider);
    if (found == m_pending.end())
        return false;
    auto now = m_clock();
    // Every entry is compared, so the time taken says nothing about which
    // one came close.
    bool matched = false;
    for (auto const& entry : found->second)
        matched = (secretsMatch(entry.state, state) && now <= entry.deadline) || matched;
    if (matched)
        m_pending.erase(found);
    return matched;
}

std::string withSignInState(std::string_view address, std::string_view state)
{
    auto fragment = address.find('#');
    auto beforeFragment = address.substr(0, fragment);
    char separator = beforeFragment.find('?') == std::string_view::npos ? '?' : '&';
    std::string result(beforeFragment);
    result += separator;
    result += kStateParameter;
    result += '=';
    result += state;
    if (fragment != std::string_view::npos)
        result += address.substr(fragment);
    return result;
}

} // namespace sonavell::localservices
