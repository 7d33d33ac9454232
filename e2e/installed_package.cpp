// The program as the sonavell package installs it: the binary unpacked from
// the package (tests/packaging sets up the unpacked root as a fixture),
// nothing of the checkout or the build folder, reaching the sign-in page
// against a development server.

#include "e2e/api_server.h"
#include "e2e/app_session.h"
#include "e2e/eventually.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace sonavell::e2e {
namespace {

namespace fs = std::filesystem;
using L = Locator;

TEST(InstalledPackage, TheUnpackedProgramReachesTheSignInPage)
{
    fs::path program = fs::path(SONAVELL_UNPACKED_ROOT) / "usr/bin/sonavell";
    ASSERT_TRUE(fs::exists(program)) << program << " is missing: the sonavell_packages test unpacks it";
    ASSERT_NE(fs::canonical(program), fs::canonical(applicationPath()));

    auto api = ApiServer::start();
    ASSERT_TRUE(api) << api.error().message();
    auto started = AppSession::start({.serverURL = (*api)->baseUrl(), .program = program});
    ASSERT_TRUE(started) << started.error().message();
    auto& page = (*started)->page();
    for (auto const& control : {L::placeholder("Email"), L::placeholder("Password"), L::button("Login")}) {
        auto found = page.find(control);
        EXPECT_TRUE(found) << found.error().message();
    }
    EXPECT_TRUE((*started)->screenshot("installed-package-sign-in"));
}

} // namespace
} // namespace sonavell::e2e
