#pragma once

#include "core/provider/ai_provider.h"
#include "platform/secrets/provider_key_store.h"

#include <exception>
#include <optional>
#include <string>
#include <string_view>

// The consultant's provider API keys, kept only in the desktop's Secret Service (GNOME Keyring,
// KWallet and the like) through libsecret. There is never a fallback to a file: without a
// reachable Secret Service every operation fails with `SecretServiceError::unavailable`.
namespace norvail {

// Why the Secret Service could not serve a request. Never carries a key.
class SecretServiceError final : public std::exception {
public:
    // `unavailable`: no Secret Service answers on the session bus. `failed`: it answered, but
    // refused or could not complete the request.
    enum class Kind { unavailable, failed };

    explicit SecretServiceError(Kind kind) noexcept
        : m_kind(kind)
    {
    }
    [[nodiscard]] Kind kind() const noexcept { return m_kind; }
    const char* what() const noexcept override; // the case name
    // The text shown to the consultant.
    [[nodiscard]] std::string_view message() const noexcept;

private:
    Kind m_kind;
};

[[nodiscard]] std::string_view name(SecretServiceError::Kind kind) noexcept;

// One Secret Service item per provider in the default collection (the login keyring), selected
// by the application's identifier and the provider's raw value ("gemini", "anthropic",
// "openai"). Calls block on D-Bus: run them off the UI thread. Keeps nothing in memory.
class SecretServiceKeyStore final : public ProviderKeyStore {
public:
    // The identifier every item carries beside the provider.
    static constexpr std::string_view applicationID = "app.norvail.Norvail";

    // Stores `key` unchanged (no trimming, no check of its form) as the provider's key,
    // replacing an earlier one; an empty `key` removes the item, and removing a missing item
    // succeeds. Throws `unavailable` without a service, `failed` when the service refuses.
    void save(std::string_view key, AIProvider provider) override;

    // Whether the provider has an item; the key itself is not read or unlocked. Throws
    // `unavailable` without a service; any refusal of a service that answered reads as false.
    [[nodiscard]] bool contains(AIProvider provider) override;

    // The provider's key exactly as saved; nothing when there is no item, when the keyring
    // stays locked or refuses, or when the stored bytes are not UTF-8. Throws `unavailable`
    // without a service.
    [[nodiscard]] std::optional<std::string> read(AIProvider provider) override;
};

} // namespace norvail
