#include "utilities/internet/internet.h"

#include "common/os/sockets.h"
#include "utilities/config/config.h"

#include <charconv>

namespace sonavell::internet {

namespace {

constexpr std::uint16_t kHttpPort = 80;
constexpr std::uint16_t kHttpsPort = 443;

using Clock = std::chrono::steady_clock;

// One non-blocking connect, waited for until `deadline`.
bool connectBefore(const addrinfo& address, Clock::time_point deadline)
{
    os::Socket fd = os::openSocket(address.ai_family, address.ai_socktype, address.ai_protocol, os::Blocking::No);
    if (fd == os::kNoSocket)
        return false;
    bool connected = false;
    if (::connect(fd, address.ai_addr, static_cast<socklen_t>(address.ai_addrlen)) == 0) {
        connected = true;
    } else if (os::isConnectInProgress(os::lastSocketError())) {
        for (;;) {
            auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0)
                break;
            pollfd waiting { .fd = fd, .events = POLLOUT, .revents = 0 };
            int ready = os::pollSockets(&waiting, 1, static_cast<int>(left));
            if (ready < 0 && os::isInterrupted(os::lastSocketError()))
                continue;
            if (ready == 1) {
                int error = 0;
                socklen_t length = sizeof error;
                connected = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) == 0 && error == 0;
            }
            break;
        }
    }
    os::closeSocket(fd);
    return connected;
}

} // namespace

ErrorOr<ProbeTarget> ProbeTargetFromURL(std::string_view url)
{
    std::uint16_t defaultPort = 0;
    if (url.starts_with("http://")) {
        url.remove_prefix(7);
        defaultPort = kHttpPort;
    } else if (url.starts_with("https://")) {
        url.remove_prefix(8);
        defaultPort = kHttpsPort;
    } else {
        return failf("unsupported server address {}", url);
    }
    auto authority = url.substr(0, url.find_first_of("/?#"));
    if (auto at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);

    ProbeTarget target { .host = {}, .port = defaultPort };
    std::string_view portText;
    if (authority.starts_with('[')) {
        auto close = authority.find(']');
        if (close == std::string_view::npos)
            return failf("invalid server address {}", url);
        target.host = std::string(authority.substr(1, close - 1));
        auto rest = authority.substr(close + 1);
        if (rest.starts_with(':'))
            portText = rest.substr(1);
        else if (!rest.empty())
            return failf("invalid server address {}", url);
    } else {
        auto colon = authority.find(':');
        target.host = std::string(authority.substr(0, colon));
        if (colon != std::string_view::npos)
            portText = authority.substr(colon + 1);
    }
    if (target.host.empty())
        return failf("invalid server address {}", url);
    if (!portText.empty()) {
        unsigned port = 0;
        auto [end, error] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
        if (error != std::errc() || end != portText.data() + portText.size() || port == 0 || port > 65535)
            return failf("invalid port in server address {}", url);
        target.port = static_cast<std::uint16_t>(port);
    }
    return target;
}

bool CheckInternetConnection()
{
    auto target = ProbeTargetFromURL(config::Get().ServerURL);
    if (!target)
        return false;
    return CheckInternetConnection(*target);
}

bool CheckInternetConnection(const ProbeTarget& target, std::chrono::milliseconds timeout)
{
    auto deadline = Clock::now() + timeout;
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* addresses = nullptr;
    auto service = std::to_string(target.port);
    if (!os::startSockets())
        return false;
    if (::getaddrinfo(target.host.c_str(), service.c_str(), &hints, &addresses) != 0)
        return false;
    bool connected = false;
    for (auto* address = addresses; address && !connected && Clock::now() < deadline; address = address->ai_next)
        connected = connectBefore(*address, deadline);
    ::freeaddrinfo(addresses);
    return connected;
}

} // namespace sonavell::internet
