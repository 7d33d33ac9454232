#pragma once
// The page's settings methods: its configuration, the local store, the
// connectivity probe and the ports the local services took.
//
// Thread contract: every method from any thread (bound-call workers).

#include "common/error.h"
#include "platform/shell/shell_context.h"
#include "utilities/store/local_store.h"

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

namespace sonavell::app {

class BoundMethodTable;

class SettingsBindings {
public:
    // `shell` receives the store's error lines; `onAccessToken` runs before a
    // store write of "accessToken" and on ClearStore.
    SettingsBindings(ShellContext& shell, store::LocalStore::AccessTokenHook onAccessToken);

    void bind(BoundMethodTable& table);

    nlohmann::ordered_json GetAppConfig();
    std::string GetAuthServerPort() const;
    std::string GetSDKServerPort() const;
    ErrorOr<void> SaveToStore(std::string key, std::string value);
    std::string LoadFromStore(std::string key);
    void ClearStore();
    bool CheckInternetConnection() const;

private:
    store::LocalStore m_store;
};

} // namespace sonavell::app
