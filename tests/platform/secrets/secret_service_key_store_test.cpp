/*
 * Tests SecretServiceKeyStore against a Secret Service on a session bus of the test run. Before
 * each test, the fixture clears every provider's key by saving an empty one. The tests then save,
 * read and check keys per AIProvider. itemCount searches libsecret directly, apart from the store,
 * so a test can tell whether a save replaced the item or added another.
 */
#include "platform/secrets/secret_service_key_store.h"

#include "core/json/json_coding.h"

#include <gtest/gtest.h>

#include <libsecret/secret.h>

#include <cstdlib>
#include <string>

using namespace norvail;

// Counts the items stored for one provider, locked or not, without reading their secrets, so
// a test can tell "replaced" from "added beside".
static int itemCount(std::string_view provider)
{
    // DONT_MATCH_NAME lets the search match items by their service and account attributes alone,
    // whatever schema name they were stored under. The entry with a null name ends the attribute
    // list.
    static const SecretSchema anySchema = {
        "app.norvail.Norvail.ProviderKey",
        SECRET_SCHEMA_DONT_MATCH_NAME,
        { { "service", SECRET_SCHEMA_ATTRIBUTE_STRING },
            { "account", SECRET_SCHEMA_ATTRIBUTE_STRING },
            { nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING } },
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    // The table has no free functions: its keys and values point at literals, applicationID and
    // account, all of which outlive the search, and it is released right after.
    GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
    const std::string account(provider);
    g_hash_table_insert(attributes, const_cast<char*>("service"),
        const_cast<char*>(SecretServiceKeyStore::applicationID.data()));
    g_hash_table_insert(
        attributes, const_cast<char*>("account"), const_cast<char*>(account.c_str()));
    GError* error = nullptr;
    // SECRET_SEARCH_ALL returns every match instead of only the first. Without the unlock flag,
    // locked items are listed too, and no secret is loaded. The returned list is owned here and
    // freed with g_object_unref.
    GList* items
        = secret_password_searchv_sync(&anySchema, attributes, SECRET_SEARCH_ALL, nullptr, &error);
    g_hash_table_unref(attributes);
    EXPECT_EQ(error, nullptr);
    if (error != nullptr)
        g_error_free(error);
    const int count = static_cast<int>(g_list_length(items));
    g_list_free_full(items, g_object_unref);
    return count;
}

class SecretServiceKeyStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The wrapper script gives every run its own session bus; without one these tests
        // would reach the developer's real keyring.
        ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr)
            << "run through tests/platform/secrets/run_with_secret_service.sh";
        // An empty key removes a provider's item, as ProvidersNeverTouchEachOther shows, so each
        // test starts with no key for any provider.
        for (const AIProvider provider : allCases<AIProvider>())
            store.save("", provider);
    }

    SecretServiceKeyStore store;
};

TEST_F(SecretServiceKeyStoreTest, EmptyKeyWithoutItemChangesNothing)
{
    store.save("", AIProvider::gemini);
    EXPECT_FALSE(store.contains(AIProvider::gemini));
    EXPECT_EQ(store.read(AIProvider::gemini), std::nullopt);
    // Saving an empty key when no item exists must not create one.
    EXPECT_EQ(itemCount("gemini"), 0);
}

TEST_F(SecretServiceKeyStoreTest, SaveReplacesTheOneItemAndReadsBackExactly)
{
    store.save("first-key", AIProvider::anthropic);
    EXPECT_TRUE(store.contains(AIProvider::anthropic));
    EXPECT_EQ(store.read(AIProvider::anthropic), "first-key");

    // Surrounding spaces and non-ASCII text are the caller's to keep or trim.
    const std::string second = "  sk-\xC3\xA9t\xC3\xA9 second  ";
    store.save(second, AIProvider::anthropic);
    EXPECT_EQ(store.read(AIProvider::anthropic), second);
    // One item after two saves shows that the second save replaced the first.
    EXPECT_EQ(itemCount("anthropic"), 1);
}

TEST_F(SecretServiceKeyStoreTest, ProvidersNeverTouchEachOther)
{
    store.save("gemini-key", AIProvider::gemini);
    store.save("openai-key", AIProvider::openAI);
    EXPECT_EQ(store.read(AIProvider::gemini), "gemini-key");
    EXPECT_EQ(store.read(AIProvider::openAI), "openai-key");
    EXPECT_FALSE(store.contains(AIProvider::anthropic));
    // Items are named by the provider's raw value.
    EXPECT_EQ(itemCount("openai"), 1);

    store.save("", AIProvider::gemini);
    EXPECT_FALSE(store.contains(AIProvider::gemini));
    EXPECT_EQ(store.read(AIProvider::gemini), std::nullopt);
    EXPECT_TRUE(store.contains(AIProvider::openAI));
    EXPECT_EQ(store.read(AIProvider::openAI), "openai-key");
}

TEST_F(SecretServiceKeyStoreTest, BytesThatAreNotUTF8ReadAsNoKey)
{
    // The item is stored, so contains holds, but read gives no key for these bytes.
    store.save(std::string("bad-\xFF\xFE-key"), AIProvider::gemini);
    EXPECT_TRUE(store.contains(AIProvider::gemini));
    EXPECT_EQ(store.read(AIProvider::gemini), std::nullopt);
}
