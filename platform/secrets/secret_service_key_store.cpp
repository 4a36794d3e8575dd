#include "platform/secrets/secret_service_key_store.h"

#include "core/json/json_coding.h"

#include <gio/gio.h>
#include <libsecret/secret.h>

#include <memory>
#include <utility>

namespace norvail {

std::string_view name(SecretServiceError::Kind kind) noexcept
{
    switch (kind) {
    case SecretServiceError::Kind::unavailable:
        return "unavailable";
    case SecretServiceError::Kind::failed:
        return "failed";
    }
    std::unreachable();
}

const char* SecretServiceError::what() const noexcept
{
    return name(m_kind).data();
}

std::string_view SecretServiceError::message() const noexcept
{
    switch (m_kind) {
    case Kind::unavailable:
        return "No Secret Service is available, so API keys cannot be saved or read. Start the "
               "desktop keyring (for example GNOME Keyring) and try again.";
    case Kind::failed:
        return "The desktop keyring did not complete the request. Unlock it and try again.";
    }
    std::unreachable();
}

// Constant-initialised, so it is no global with a constructor. `SECRET_SCHEMA_NONE` keeps the
// schema name among the attributes, so items of other applications never match.
static const SecretSchema providerKeySchema = {
    "app.norvail.Norvail.ProviderKey",
    SECRET_SCHEMA_NONE,
    {
        { "service", SECRET_SCHEMA_ATTRIBUTE_STRING },
        { "account", SECRET_SCHEMA_ATTRIBUTE_STRING },
        { nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING },
    },
    0,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

namespace {
struct ErrorFree {
    void operator()(GError* error) const noexcept { g_error_free(error); }
};
struct TableUnref {
    void operator()(GHashTable* table) const noexcept { g_hash_table_unref(table); }
};
struct ValueUnref {
    void operator()(SecretValue* value) const noexcept { secret_value_unref(value); }
};
struct ListFree {
    void operator()(GList* list) const noexcept { g_list_free_full(list, g_object_unref); }
};
using ErrorPointer = std::unique_ptr<GError, ErrorFree>;
using TablePointer = std::unique_ptr<GHashTable, TableUnref>;
} // namespace

// The attributes that select one provider's item; the table owns copies of both texts.
static TablePointer attributesFor(AIProvider provider)
{
    const std::string_view account = rawValue(provider);
    TablePointer table(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
    g_hash_table_insert(table.get(), g_strdup("service"),
        g_strndup(SecretServiceKeyStore::applicationID.data(),
            SecretServiceKeyStore::applicationID.size()));
    g_hash_table_insert(
        table.get(), g_strdup("account"), g_strndup(account.data(), account.size()));
    return table;
}

// The session bus or the service behind it is missing, as opposed to a service that answered
// with a refusal.
static bool meansUnavailable(const GError& error) noexcept
{
    if (error.domain == G_IO_ERROR)
        return true;
    if (error.domain != G_DBUS_ERROR)
        return false;
    switch (error.code) {
    case G_DBUS_ERROR_SERVICE_UNKNOWN:
    case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
    case G_DBUS_ERROR_NO_SERVER:
    case G_DBUS_ERROR_NO_REPLY:
    case G_DBUS_ERROR_TIMEOUT:
    case G_DBUS_ERROR_TIMED_OUT:
    case G_DBUS_ERROR_DISCONNECTED:
    case G_DBUS_ERROR_BAD_ADDRESS:
    case G_DBUS_ERROR_NO_NETWORK:
    case G_DBUS_ERROR_FILE_NOT_FOUND:
    case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
    case G_DBUS_ERROR_SPAWN_FORK_FAILED:
    case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
    case G_DBUS_ERROR_SPAWN_CHILD_SIGNALED:
    case G_DBUS_ERROR_SPAWN_FAILED:
    case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
    case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
    case G_DBUS_ERROR_SPAWN_FILE_INVALID:
    case G_DBUS_ERROR_SPAWN_NO_MEMORY:
        return true;
    default:
        return false;
    }
}

// The library's message is dropped on purpose: the consultant gets one of our two texts, and
// nothing from the D-Bus exchange can leak into a status line.
[[noreturn]] static void fail(ErrorPointer error)
{
    throw SecretServiceError(meansUnavailable(*error) ? SecretServiceError::Kind::unavailable
                                                      : SecretServiceError::Kind::failed);
}

// Reading: a missing service is an error the consultant must see; a refusal by a service that
// answered (a locked keyring whose unlock was dismissed, a denied access) reads as no key.
static void failIfUnavailable(ErrorPointer error)
{
    if (meansUnavailable(*error))
        throw SecretServiceError(SecretServiceError::Kind::unavailable);
}

void SecretServiceKeyStore::save(std::string_view key, AIProvider provider)
{
    const TablePointer attributes = attributesFor(provider);
    GError* raw = nullptr;
    if (key.empty()) {
        // FALSE without an error means there was nothing to remove.
        secret_password_clearv_sync(&providerKeySchema, attributes.get(), nullptr, &raw);
        if (raw != nullptr)
            fail(ErrorPointer(raw));
        return;
    }
    const std::string label = "Norvail API key (" + std::string(rawValue(provider)) + ")";
    // Stored as bytes, so the key comes back exactly as given, whatever it holds.
    const std::unique_ptr<SecretValue, ValueUnref> value(
        secret_value_new(key.data(), static_cast<gssize>(key.size()), "text/plain"));
    // Replaces an item with the same attributes, so each provider keeps one item.
    const gboolean stored = secret_password_storev_binary_sync(&providerKeySchema, attributes.get(),
        SECRET_COLLECTION_DEFAULT, label.c_str(), value.get(), nullptr, &raw);
    if (raw != nullptr)
        fail(ErrorPointer(raw));
    if (!stored)
        throw SecretServiceError(SecretServiceError::Kind::failed);
}

bool SecretServiceKeyStore::contains(AIProvider provider)
{
    const TablePointer attributes = attributesFor(provider);
    GError* raw = nullptr;
    // No SECRET_SEARCH_UNLOCK and no SECRET_SEARCH_LOAD_SECRETS: a locked item still counts,
    // and the key never leaves the service.
    const std::unique_ptr<GList, ListFree> found(secret_password_searchv_sync(
        &providerKeySchema, attributes.get(), SECRET_SEARCH_NONE, nullptr, &raw));
    if (raw != nullptr)
        failIfUnavailable(ErrorPointer(raw));
    return found != nullptr;
}

std::optional<std::string> SecretServiceKeyStore::read(AIProvider provider)
{
    const TablePointer attributes = attributesFor(provider);
    GError* raw = nullptr;
    const std::unique_ptr<SecretValue, ValueUnref> value(
        secret_password_lookupv_binary_sync(&providerKeySchema, attributes.get(), nullptr, &raw));
    if (raw != nullptr)
        failIfUnavailable(ErrorPointer(raw));
    if (value == nullptr)
        return std::nullopt;
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    if (!g_utf8_validate_len(bytes, length, nullptr))
        return std::nullopt;
    return std::string(bytes, length);
}

} // namespace norvail
