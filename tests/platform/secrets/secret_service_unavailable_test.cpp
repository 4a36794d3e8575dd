#include "platform/secrets/secret_service_key_store.h"

#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

using namespace norvail;

// Runs in its own process: GLib keeps the first session-bus connection for the process's
// life, so the bus address must point nowhere before libsecret is first touched.
TEST(SecretServiceUnavailable, EveryOperationFailsClearlyAndNothingIsWritten)
{
    test::TemporaryFolder home;
    const std::string address = "unix:path=" + (home.path() / "no-bus").string();
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    ::setenv("HOME", home.path().c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home.path() / "data").c_str(), 1);

    SecretServiceKeyStore store;
    const std::string key = "sk-never-in-a-message";
    const std::function<void()> operations[] = {
        [&] { store.save(key, AIProvider::gemini); },
        [&] { store.save("", AIProvider::gemini); },
        [&] { (void)store.contains(AIProvider::gemini); },
        [&] { (void)store.read(AIProvider::gemini); },
    };
    for (const auto& operation : operations) {
        try {
            operation();
            ADD_FAILURE() << "an operation succeeded without a Secret Service";
        } catch (const SecretServiceError& error) {
            EXPECT_EQ(error.kind(), SecretServiceError::Kind::unavailable);
            EXPECT_STREQ(error.what(), "unavailable");
            EXPECT_NE(
                error.message().find("No Secret Service is available"), std::string_view::npos);
            EXPECT_EQ(error.message().find(key), std::string_view::npos);
        }
    }
    // No fallback: the key went nowhere on disk.
    EXPECT_EQ(std::distance(std::filesystem::recursive_directory_iterator(home.path()), {}), 0);
}
