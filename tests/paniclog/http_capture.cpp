#include "http_capture.h"

#include <algorithm>
#include <cctype>
#include <chrono>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace sonavell::testing {

namespace {

constexpr auto kWaitLimit = std::chrono::seconds(30);

std::optional<CapturedRequest> readRequest(int fd)
{
    std::string data;
    char buffer[4096];
    std::size_t headerEnd = std::string::npos;
    std::size_t bodyLength = 0;
    for (;;) {
        if (headerEnd == std::string::npos) {
            headerEnd = data.find("\r\n\r\n");
            if (headerEnd != std::string::npos) {
                auto head = data.substr(0, headerEnd);
                std::string lower = head;
                std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
                auto at = lower.find("\r\ncontent-length:");
                if (at != std::string::npos)
                    bodyLength = std::stoul(head.substr(at + 17));
            }
        }
        if (headerEnd != std::string::npos && data.size() >= headerEnd + 4 + bodyLength)
            break;
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0)
            return std::nullopt;
        data.append(buffer, static_cast<std::size_t>(got));
    }

    CapturedRequest request;
    request.body = data.substr(headerEnd + 4, bodyLength);
    auto head = data.substr(0, headerEnd);
    std::size_t lineStart = 0;
    bool first = true;
    while (lineStart <= head.size()) {
        auto lineEnd = head.find("\r\n", lineStart);
        auto line = head.substr(lineStart, lineEnd == std::string::npos ? std::string::npos : lineEnd - lineStart);
        if (first) {
            auto space = line.find(' ');
            request.method = line.substr(0, space);
            request.path = line.substr(space + 1, line.find(' ', space + 1) - space - 1);
            first = false;
        } else if (auto colon = line.find(':'); colon != std::string::npos) {
            auto name = line.substr(0, colon);
            std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
            auto value = line.substr(colon + 1);
            if (value.starts_with(' '))
                value.erase(0, 1);
            request.headers[name] = value;
        }
        if (lineEnd == std::string::npos)
            break;
        lineStart = lineEnd + 2;
    }
    return request;
}

} // namespace

HttpCapture::HttpCapture(int status)
    : m_status(status)
{
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(m_listener, 16);
    socklen_t length = sizeof address;
    ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { serve(); });
}

HttpCapture::~HttpCapture()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    ::shutdown(m_listener, SHUT_RDWR);
    m_thread.join();
    ::close(m_listener);
    for (int fd : m_heldConnections)
        ::close(fd);
}

void HttpCapture::serve()
{
    for (;;) {
        pollfd waiting { .fd = m_listener, .events = POLLIN, .revents = 0 };
        if (::poll(&waiting, 1, 100) < 0)
            return;
        {
            std::lock_guard lock(m_mutex);
            if (m_stopping)
                return;
        }
        if (!(waiting.revents & POLLIN))
            continue;
        int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        auto request = readRequest(fd);
        if (request) {
            std::lock_guard lock(m_mutex);
            m_requests.push_back(std::move(*request));
            m_arrived.notify_all();
        }
        if (m_status == 0) {
            std::lock_guard lock(m_mutex);
            m_heldConnections.push_back(fd);
            continue;
        }
        auto answer = "HTTP/1.1 " + std::to_string(m_status) + " Status\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
        ssize_t ignored = ::write(fd, answer.data(), answer.size());
        (void)ignored;
        ::close(fd);
    }
}

std::vector<CapturedRequest> HttpCapture::waitForRequests(std::size_t count)
{
    std::unique_lock lock(m_mutex);
    m_arrived.wait_for(lock, kWaitLimit, [&] { return m_requests.size() >= count; });
    return m_requests;
}

std::vector<CapturedRequest> HttpCapture::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

} // namespace sonavell::testing
