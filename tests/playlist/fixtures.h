#pragma once
// Shared pieces of the catalogue client's tests: a loopback HTTP server on
// port 0 that records what it receives, packages written into a data folder,
// and a client pointed at the server with switchable connectivity.

#include "services/playlist/client.h"
#include "support/test_home.h"
#include "zevracore/package_writer.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sonavell::testing {

// A latch a server handler can block on until the test lets it go.
class Gate {
public:
    void open()
    {
        { std::lock_guard lock(m_mutex); m_open = true; }
        m_changed.notify_all();
    }
    void wait()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_open; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
};

// Records a download's progress reports and lets a test wait for them.
class ProgressRecord {
public:
    playlist::DownloadProgress callback()
    {
        return [this](std::int64_t percent) {
            { std::lock_guard lock(m_mutex); m_values.push_back(percent); }
            m_changed.notify_all();
        };
    }
    std::vector<std::int64_t> values() const { std::lock_guard lock(m_mutex); return m_values; }
    bool waitFor(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(20)) const
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [&] { return m_values.size() >= count; });
    }

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<std::int64_t> m_values;
};

struct RecordedRequest {
    std::string method;
    std::string path;
    httplib::Headers headers;
    std::string body;
    httplib::MultipartFormDataMap files;

    std::string header(const std::string& name) const
    {
        auto it = headers.find(name);
        return it == headers.end() ? std::string() : it->second;
    }
    bool hasHeader(const std::string& name) const { return headers.find(name) != headers.end(); }
};

// Routes are added to `server` before start(). Every request is recorded
// before its reply is sent. Handlers that block wait on `gate`, which opens before the
// server stops.
class TestServer {
public:
    httplib::Server server;
    Gate gate;

    TestServer()
    {
        // Runs once the body has been read, before the reply goes out.
        server.set_post_routing_handler([this](const httplib::Request& request, httplib::Response&) {
            std::lock_guard lock(m_mutex);
            m_requests.push_back({ request.method, request.path, request.headers, request.body, request.files });
        });
    }

    ~TestServer()
    {
        gate.open();
        server.stop();
        if (m_thread.joinable())
            m_thread.join();
    }

    // Binds 127.0.0.1 on a free port and serves from a thread. Returns once
    // the accept loop runs: a stop() before that would be lost.
    void start()
    {
        m_port = server.bind_to_any_port("127.0.0.1");
        ASSERT_GT(m_port, 0);
        m_thread = std::thread([this] { server.listen_after_bind(); });
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!server.is_running() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        ASSERT_TRUE(server.is_running());
    }

    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port); }

    std::vector<RecordedRequest> requests() const
    {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }

private:
    int m_port = 0;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::vector<RecordedRequest> m_requests;
};

inline std::string readFile(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

inline std::string patternBytes(std::size_t size)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 131 + 7) % 251);
    return bytes;
}

inline zevracore::Config trackConfig(std::string id, std::string name = "", std::string genre = "", std::int64_t tempo = 120)
{
    zevracore::Config config;
    config.TrackID = std::move(id);
    config.TrackName = std::move(name);
    config.TrackGenre = std::move(genre);
    config.Tempo = tempo;
    config.Signature = { 4, 4 };
    config.TransitionBar = 4;
    return config;
}

// Writes "<dir>/<file id>.zevra" holding `config` and a small cover.
inline void writePackage(const std::filesystem::path& dir, const std::string& fileId, const zevracore::Config& config,
    const std::vector<std::uint8_t>& cover = { 0xFF, 0xD8, 0xFF, 0xD9 })
{
    std::filesystem::create_directories(dir);
    auto written = zevracore::writePackage(dir / (fileId + ".zevra"), config, cover, {});
    ASSERT_TRUE(written) << written.error().message();
}

// Connectivity the test switches on and off.
struct Connectivity {
    std::shared_ptr<std::atomic<bool>> online = std::make_shared<std::atomic<bool>>(true);
    std::function<bool()> probe() const
    {
        return [flag = online] { return flag->load(); };
    }
};

inline playlist::Client makeClient(const std::filesystem::path& dataDir, const std::string& serverURL, const Connectivity& connectivity,
    std::chrono::seconds stallTimeout = playlist::kDefaultStallTimeout)
{
    auto client = playlist::Client::create({ dataDir.string(), serverURL, connectivity.probe(), stallTimeout });
    EXPECT_TRUE(client) << client.error().message();
    return std::move(*client);
}

inline std::vector<std::string> folderEntries(const std::filesystem::path& dir)
{
    std::vector<std::string> names;
    for (auto const& entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace sonavell::testing
