/*
 * Backs the AI provider settings: the chosen provider, and per provider its model, workspace ID
 * and saved-key status, all keyed by the provider's raw value, plus the coaching mode. Every
 * change first passes `mayChange`, which cancels cloud work and refuses while a call, analysis,
 * draft, preparation or evaluation is busy. Key presence is read and keys are written on the
 * secrets executor. `m_keys` and `m_keyLookupFailures` mirror what those calls found. A change of
 * provider or model clears the confirmed rates in the usage policy.
 */
#include "app/model/provider_settings.h"

#include "app/controllers/async/async.h"
#include "app/controllers/provider/provider_key.h"
#include "app/controllers/requests/draft_controller.h"
#include "app/controllers/requests/prepare_controller.h"
#include "core/json/json_coding.h"
#include "core/text/text.h"
#include "platform/secrets/provider_key_store.h"

#include <array>
#include <utility>

namespace norvail {

namespace {

// The providers whose keys are looked up.
constexpr std::array<AIProvider, 3> allProviders
    = { AIProvider::gemini, AIProvider::anthropic, AIProvider::openAI };

// One key as the provider issued it: no white space, line break or control character anywhere.
bool isWholeKey(std::string_view key)
{
    // An empty text is not a key; removal goes through `writeAPIKey` directly.
    if (key.empty())
        return false;
    std::size_t offset = 0;
    // Checks each code point in turn; a single bad one refuses the whole key.
    while (offset < key.size()) {
        const char32_t scalar = nextCodePoint(key, offset);
        if (isUnicodeWhiteSpace(scalar) || isWhitespaceOrNewline(scalar) || isControl(scalar))
            return false;
    }
    return true;
}

} // namespace

ProviderSettings::ProviderSettings(SettingsModel& settings, AppModelServices& model,
    ProviderKeyStore& keys, Executor& secretsExecutor, const WallClock& wallClock, QObject* parent)
    : QObject(parent)
    , m_settings(settings)
    , m_model(model)
    , m_keyStore(keys)
    , m_secretsExecutor(secretsExecutor)
    , m_wallClock(wallClock)
{
}

std::string ProviderSettings::model() const
{
    // The model stored for the current provider, else its default.
    const auto found = models().find(std::string(rawValue(provider())));
    if (found != models().end())
        return found->second;
    return std::string(defaultModel(provider()));
}

std::string ProviderSettings::workspaceID() const
{
    const auto found = workspaces().find(std::string(rawValue(provider())));
    // An empty string when the provider has no workspace ID.
    return found == workspaces().end() ? std::string() : found->second;
}

bool ProviderSettings::keyLookupFailed(AIProvider provider) const
{
    return m_keyLookupFailures.contains(std::string(rawValue(provider)));
}

bool ProviderSettings::hasAPIKey(AIProvider provider) const
{
    const auto found = m_keys.find(std::string(rawValue(provider)));
    // A provider with no entry counts as having no key.
    return found != m_keys.end() && found->second;
}

bool ProviderSettings::locked() const
{
    const AnalysisController& ai = m_model.ai();
    // Locked while any one of these is running.
    return m_model.live().engaged() || m_model.cloudStarting() || ai.busy() || ai.pickBusy()
        || m_model.drafts().busy() || m_model.prepare().busy() || m_model.evaluation().running();
}

QCoro::Task<> ProviderSettings::lookUpKeys()
{
    // The key store may block on D-Bus or an unlock prompt, so it is asked on its own worker.
    ProviderKeyStore* keys = &m_keyStore;
    struct KeyLookup {
        std::map<std::string, bool> saved;
        std::set<std::string> failed;
    };
    // A lookup that throws marks that provider as failed and counts it as having no key; the other
    // providers are still asked.
    auto keyLookup = onExecutor(m_secretsExecutor, this, [keys] {
        KeyLookup result;
        for (AIProvider provider : allProviders) {
            const std::string name(rawValue(provider));
            bool saved = false;
            try {
                saved = keys->contains(provider);
            } catch (...) {
                // Nothing is sent without a key, but the settings say why there is none.
                result.failed.insert(name);
            }
            result.saved.emplace(name, saved);
        }
        return result;
    });
    KeyLookup found = co_await keyLookup;
    // Both maps are replaced whole, and `keysChanged` is emitted after each lookup.
    m_keys = std::move(found.saved);
    m_keyLookupFailures = std::move(found.failed);
    Q_EMIT keysChanged();
}

bool ProviderSettings::mayChange()
{
    // Read before the cancellations below, which could otherwise make the busy checks report
    // false.
    const bool isLocked = locked();
    // Cloud work stops whether or not the change is then allowed.
    m_model.cancelAnalysis();
    m_model.drafts().cancel();
    m_model.prepare().cancel();
    if (isLocked) {
        m_model.setError(std::string(settingsLockedText));
        return false;
    }
    return true;
}

void ProviderSettings::clearRateConfirmation()
{
    // Clears the confirmation and its model and provider, then saves the policy.
    UsagePolicy policy = m_model.ai().policy();
    policy.ratesConfirmed = false;
    policy.confirmedModelID.reset();
    policy.confirmedProviderID.reset();
    m_model.ai().setPolicy(std::move(policy));
    m_model.ai().savePolicy();
}

void ProviderSettings::setProvider(AIProvider provider)
{
    // Choosing the current provider returns before `mayChange`, so nothing is cancelled.
    if (provider == this->provider() || !mayChange())
        return;
    m_settings.setProvider(provider);
    clearRateConfirmation();
}

void ProviderSettings::setModel(std::string model)
{
    if (model == this->model() || !mayChange())
        return;
    std::map<std::string, std::string> changed = models();
    // Stored for the current provider only. A Gemini model is also kept in its own setting.
    changed[std::string(rawValue(provider()))] = model;
    m_settings.setProviderModels(std::move(changed));
    if (provider() == AIProvider::gemini)
        m_settings.setGeminiModel(model);
    clearRateConfirmation();
}

void ProviderSettings::setWorkspaceID(std::string workspaceID)
{
    if (workspaceID == this->workspaceID() || !mayChange())
        return;
    std::map<std::string, std::string> changed = workspaces();
    changed[std::string(rawValue(provider()))] = std::move(workspaceID);
    // Unlike a model change, this keeps the rate confirmation.
    m_settings.setProviderWorkspaces(std::move(changed));
}

void ProviderSettings::setCoachingMode(CoachingMode mode)
{
    if (mode == coachingMode() || !mayChange())
        return;
    m_model.ai().setCoachingMode(mode);
    m_settings.setCoachingMode(mode);
    // The mode is applied to the analysis controller and saved to the settings.
    Q_EMIT coachingModeChanged();
}

QCoro::Task<bool> ProviderSettings::saveAPIKey(std::string text)
{
    // The text is held in a ProviderKey from the start, before any check can return.
    const ProviderKey key(std::move(text));
    if (!mayChange())
        co_return false;
    // Outer white space is trimmed. For example, " abc\n" becomes "abc" and is accepted, while "ab
    // c" is refused.
    std::string trimmedKey = trimmed(key);
    if (!isWholeKey(trimmedKey)) {
        m_model.setError(std::string(keyFormText));
        co_return false;
    }
    auto writing = writeAPIKey(std::move(trimmedKey));
    co_return co_await writing;
}

QCoro::Task<bool> ProviderSettings::removeAPIKey()
{
    if (!mayChange())
        co_return false;
    // An empty key removes the saved one.
    auto writing = writeAPIKey({});
    co_return co_await writing;
}

QCoro::Task<bool> ProviderSettings::writeAPIKey(std::string text)
{
    // Wiped when the save is done with it.
    ProviderKey key(std::move(text));
    // The provider may change while the keyring works; the key belongs to this one.
    const AIProvider provider = this->provider();
    const bool removing = key.empty();
    ProviderKeyStore* keys = &m_keyStore;
    auto saving = onExecutor(m_secretsExecutor, this,
        [keys, key = std::move(key), provider] { keys->save(key, provider); });
    try {
        co_await saving;
    } catch (...) {
        m_model.setError(std::string(removing ? keyRemoveFailedText : keySaveFailedText));
        co_return false;
    }
    const std::string name(rawValue(provider));
    const auto found = m_keys.find(name);
    const bool wasUnknown = m_keyLookupFailures.erase(name) > 0;
    // Updates and signals when the entry was missing or differs, or when the last lookup had
    // failed for this provider.
    if (found == m_keys.end() || found->second != !removing || wasUnknown) {
        m_keys[name] = !removing;
        Q_EMIT keysChanged();
    }
    co_return true;
}

bool ProviderSettings::saveUsagePolicy(UsagePolicy policy, Date validUntil)
{
    if (!mayChange())
        return false;
    const std::string model = this->model();
    // A refused policy shows its reason and is not saved. An accepted one is saved with the
    // current model, provider and `validUntil`.
    if (const auto refused = SpendingRules::refusal(policy, model, validUntil, m_wallClock.now())) {
        m_model.setError(std::string(*refused));
        return false;
    }
    m_model.ai().setPolicy(SpendingRules::saved(std::move(policy), model, provider(), validUntil));
    m_model.ai().savePolicy();
    return true;
}

} // namespace norvail

#include "moc_provider_settings.cpp"
