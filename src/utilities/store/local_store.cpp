#include "utilities/store/local_store.h"

#include "common/os/file.h"
#include "common/private_folder.h"
#include "common/staged_file.h"
#include "utilities/config/config.h"
#include "utilities/store/compact_json.h"

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <sstream>


#include <fmt/format.h>

namespace sonavell::store {

namespace {

using StoreMap = std::map<std::string, std::string>;

constexpr std::size_t kReadChunkBytes = 4096;

// One lock for every file pass of the process, so two read-modify-write passes
// never interleave and no saved key is lost.
std::mutex g_storeMutex;

std::string errnoText(int error) { return std::strerror(error); }

// Closes on every path.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            os::close(m_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

ErrorOr<std::string> readAll(int fd)
{
    std::string content;
    char buffer[kReadChunkBytes];
    for (;;) {
        ssize_t got = os::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return fail(errnoText(errno));
        }
        if (got == 0)
            return content;
        content.append(buffer, static_cast<std::size_t>(got));
    }
}

bool onlyWhitespace(const std::string& text)
{
    return text.find_first_not_of(" \t\r\n") == std::string::npos;
}

// One JSON value from the start of the text; anything after it is ignored.
// An empty text or JSON null gives an empty map when `emptyIsMap` is set.
ErrorOr<StoreMap> decodeStore(const std::string& content, bool emptyIsMap)
{
    if (onlyWhitespace(content)) {
        if (emptyIsMap)
            return StoreMap {};
        return fail("unexpected end of JSON input");
    }
    nlohmann::json value;
    try {
        std::istringstream stream(content);
        stream >> value;
    } catch (const nlohmann::json::exception& error) {
        return fail(error.what());
    }
    if (value.is_null())
        return StoreMap {};
    if (!value.is_object())
        return failf("cannot decode JSON {} into a map of texts", value.type_name());
    StoreMap map;
    for (auto const& [key, member] : value.items()) {
        if (!member.is_string())
            return failf("cannot decode JSON {} into the text value of key {}", member.type_name(), key);
        map[key] = member.get<std::string>();
    }
    return map;
}

std::string encodeStore(const StoreMap& map)
{
    nlohmann::json object = nlohmann::json::object();
    for (auto const& [key, value] : map)
        object[key] = value;
    return CompactJson(object) + "\n";
}

} // namespace

LocalStore::LocalStore(LogSink& log, AccessTokenHook onAccessToken)
    : m_log(log)
    , m_onAccessToken(std::move(onAccessToken))
{
}

ErrorOr<void> LocalStore::SaveToStore(const std::string& key, const std::string& value)
{
    auto refuse = [this](std::string message) -> ErrorOr<void> {
        m_log.logError(message);
        return fail(std::move(message));
    };
    if (value.size() > kMaxValueBytes)
        return refuse(fmt::format(
            "error saving to store: a value of {} bytes is more than the {} allowed", value.size(), kMaxValueBytes));
    if (key.size() > kMaxKeyBytes)
        return refuse(fmt::format(
            "error saving to store: a key of {} bytes is more than the {} allowed", key.size(), kMaxKeyBytes));
    if (key == kAccessTokenKey && m_onAccessToken)
        m_onAccessToken(value);

    auto home = config::HomeDirectory();
    if (!home) {
        m_log.logError(fmt::format("error getting home directory: {}", home.error().message()));
        return {};
    }
    auto folder = *home / config::kAppFolderName;
    auto storePath = folder / kStoreFileName;

    std::lock_guard lock(g_storeMutex);

    if (auto made = makePrivateFolder(folder); !made) {
        m_log.logError(fmt::format("error creating directory: {}", made.error().message()));
        return {};
    }

    StoreMap map;
    {
        FileDescriptor existing(os::openForReading(storePath));
        if (!existing.valid() && errno != ENOENT) {
            m_log.logError(fmt::format("error opening store file: {}", errnoText(errno)));
            return {};
        }
        if (existing.valid()) {
            auto content = readAll(existing.get());
            if (!content) {
                m_log.logError(fmt::format("error opening store file: {}", content.error().message()));
                return {};
            }
            auto decoded = decodeStore(*content, true);
            if (!decoded) {
                m_log.logError(fmt::format("error decoding json from store file: {}", decoded.error().message()));
                return {};
            }
            map = std::move(*decoded);
        }
    }
    if (map.size() >= kMaxKeys && !map.contains(key))
        return refuse(fmt::format("error saving to store: the store holds the {} keys allowed", kMaxKeys));
    map[key] = value;

    // The store holds the access token: owner only.
    auto staged = StagedFile::create(storePath, { .permissions = StagedFile::Permissions::OwnerOnly });
    if (!staged) {
        m_log.logError(fmt::format("error opening store file: {}", staged.error().message()));
        return {};
    }
    auto written = staged->write(encodeStore(map));
    if (written)
        written = staged->finish();
    if (!written) {
        m_log.logError(fmt::format("error encoding json to store file: {}", written.error().message()));
        return {};
    }
    if (auto replaced = staged->commit(); !replaced) {
        m_log.logError(fmt::format("error replacing store file: {}", replaced.error().message()));
        return {};
    }
    return {};
}

std::string LocalStore::LoadFromStore(const std::string& key)
{
    auto home = config::HomeDirectory();
    if (!home) {
        m_log.logError(fmt::format("error getting home directory: {}", home.error().message()));
        return {};
    }
    auto storePath = *home / config::kAppFolderName / kStoreFileName;

    std::lock_guard lock(g_storeMutex);
    FileDescriptor file(os::openForReading(storePath));
    if (!file.valid()) {
        m_log.logError(fmt::format("error opening store file: {}", errnoText(errno)));
        return {};
    }
    auto content = readAll(file.get());
    if (!content) {
        m_log.logError(fmt::format("error opening store file: {}", content.error().message()));
        return {};
    }
    auto map = decodeStore(*content, false);
    if (!map) {
        m_log.logError(fmt::format("error decoding json from store file: {}", map.error().message()));
        return {};
    }
    auto found = map->find(key);
    if (found == map->end()) {
        m_log.logError(fmt::format("key {} does not exist in store file", key));
        return {};
    }
    return found->second;
}

void LocalStore::ClearStore()
{
    if (m_onAccessToken)
        m_onAccessToken(std::string());

    auto home = config::HomeDirectory();
    if (!home) {
        m_log.logError(fmt::format("error getting home directory: {}", home.error().message()));
        return;
    }
    auto storePath = *home / config::kAppFolderName / kStoreFileName;

    std::lock_guard lock(g_storeMutex);
    if (os::remove(storePath) != 0)
        m_log.logError(fmt::format("error deleting store file: {}", errnoText(errno)));
}

} // namespace sonavell::store
