#pragma once
// The key-value store ~/.sonavell/store.json: the access token and the user's
// names kept across runs. One JSON object of text values, written compactly
// with sorted keys and one line end.
//
// Failures never reach the caller: each becomes one error line in the log
// ("error opening store file: ..." and so on) and the operation answers
// empty. Nothing is cached; every call reads the file afresh.
//
// The file holds the access token, so it is created readable and writable by
// its owner only. A write goes to a temporary file in the same folder that
// then replaces store.json, so a crash mid-write leaves the old or the new
// content, never a missing or partial file.
//
// Thread contract: any thread may call any method at any time; every file pass
// in the process (all LocalStore instances) is serialised by one lock.

#include <filesystem>
#include <functional>
#include <string>

#include "common/error.h"
#include "common/log_sink.h"

namespace sonavell::store {

inline constexpr std::string_view kStoreFileName = "store.json";
inline constexpr std::string_view kAccessTokenKey = "accessToken";
// The store holds a token and a few names; a value, a key or a number of
// keys past these is a mistake or an attack that would make every later read
// and write slow.
inline constexpr std::size_t kMaxValueBytes = 1024 * 1024;
inline constexpr std::size_t kMaxKeyBytes = 256;
inline constexpr std::size_t kMaxKeys = 128;

class LocalStore {
public:
    // Called with the new access token (empty on ClearStore) before the file
    // is touched; the App sets its authToken here. May be empty.
    using AccessTokenHook = std::function<void(const std::string& accessToken)>;

    // `log` receives the error lines and must outlive the store.
    LocalStore(LogSink& log, AccessTokenHook onAccessToken);

    // Sets one key; "accessToken" (exactly) runs the hook first, whether or
    // not the file is written. A value over kMaxValueBytes or a key over
    // kMaxKeyBytes is refused before anything happens, and a new key when
    // the store already holds kMaxKeys before the file is written: the error
    // is logged and answered, the file stays as it was (and the token too,
    // but for a new key refused for the count). Other failures only log, as
    // above.
    ErrorOr<void> SaveToStore(const std::string& key, const std::string& value);
    // The key's value; empty when the file, the key or the home is missing.
    // A key present with an empty value answers empty without a log line.
    std::string LoadFromStore(const std::string& key);
    // Empties the access token (hook) and deletes the file.
    void ClearStore();

private:
    LogSink& m_log;
    AccessTokenHook m_onAccessToken;
};

} // namespace sonavell::store
