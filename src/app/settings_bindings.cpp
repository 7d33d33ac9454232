#include "app/settings_bindings.h"

#include "app/bound_methods.h"
#include "utilities/config/config.h"
#include "utilities/internet/internet.h"

namespace sonavell::app {

SettingsBindings::SettingsBindings(ShellContext& shell, store::LocalStore::AccessTokenHook onAccessToken)
    : m_store(shell, std::move(onAccessToken))
{
}

void SettingsBindings::bind(BoundMethodTable& table)
{
    table.bind("GetAppConfig", *this, &SettingsBindings::GetAppConfig);
    table.bind("GetAuthServerPort", *this, &SettingsBindings::GetAuthServerPort);
    table.bind("GetSDKServerPort", *this, &SettingsBindings::GetSDKServerPort);
    table.bind("SaveToStore", *this, &SettingsBindings::SaveToStore);
    table.bind("LoadFromStore", *this, &SettingsBindings::LoadFromStore);
    table.bind("ClearStore", *this, &SettingsBindings::ClearStore);
    table.bind("CheckInternetConnection", *this, &SettingsBindings::CheckInternetConnection);
}

nlohmann::ordered_json SettingsBindings::GetAppConfig()
{
    return config::ToJson(config::MakeAppConfig(m_store.LoadFromStore(std::string(store::kAccessTokenKey))));
}

std::string SettingsBindings::GetAuthServerPort() const { return config::GetAuthServerPort(); }

std::string SettingsBindings::GetSDKServerPort() const { return config::GetSDKServerPort(); }

ErrorOr<void> SettingsBindings::SaveToStore(std::string key, std::string value) { return m_store.SaveToStore(key, value); }

std::string SettingsBindings::LoadFromStore(std::string key) { return m_store.LoadFromStore(key); }

void SettingsBindings::ClearStore() { m_store.ClearStore(); }

bool SettingsBindings::CheckInternetConnection() const { return internet::CheckInternetConnection(); }

} // namespace sonavell::app
