/*
 * Handles changes to the AI provider settings and to the provider's key. Each setter first goes
 * through mayChangeProviderSettings, which cancels analysis, drafts and preparation and refuses
 * when the settings are locked. An accepted change is written to the settings store and announced
 * by a signal. Changing the provider or its model also clears the rate confirmation in the usage
 * policy, so spending has to be confirmed again for the new choice. A key is trimmed and checked,
 * saved on the secrets executor, and only then is the per-provider key flag updated. A spending
 * policy must pass SpendingRules before it is saved.
 */
#include "app/model/app_model.h"

#include "app/controllers/provider_key.h"
#include "core/json/json_coding.h"
#include "core/text/text.h"
#include "platform/secrets/provider_key_store.h"
#include "platform/settings/settings_keys.h"
#include "platform/settings/settings_store.h"

#include <string_view>
#include <utility>

namespace norvail {

namespace {

// One key as the provider issued it: no white space, line break or control character anywhere.
bool isWholeKey(std::string_view key)
{
    // An empty key is refused here; removal goes through removeAPIKey, which never calls this
    // check.
    if (key.empty())
        return false;
    std::size_t offset = 0;
    // nextCodePoint moves offset past each decoded scalar, so every code point is tested once; "ab
    // c" fails at the space, "ab\tc" at the tab.
    while (offset < key.size()) {
        const char32_t scalar = nextCodePoint(key, offset);
        if (isUnicodeWhiteSpace(scalar) || isWhitespaceOrNewline(scalar) || isControl(scalar))
            return false;
    }
    return true;
}

} // namespace

bool AppModel::mayChangeProviderSettings()
{
    // The lock is read before the cancellations run.
    const bool locked = providerSettingsLocked();
    // Cloud work stops whether or not the change is then allowed.
    cancelAnalysis();
    m_drafts->cancel();
    m_prepare->cancel();
    if (locked) {
        setError(std::string(settingsLockedText));
        return false;
    }
    return true;
}

void AppModel::clearRateConfirmation()
{
    UsagePolicy policy = m_ai->policy();
    policy.ratesConfirmed = false;
    policy.confirmedModelID.reset();
    policy.confirmedProviderID.reset();
    m_ai->setPolicy(std::move(policy));
    m_ai->savePolicy();
}

void AppModel::setProvider(AIProvider provider)
{
    // An unchanged value returns before mayChangeProviderSettings, so choosing the current
    // provider neither cancels cloud work nor reports a lock error.
    if (provider == m_selectedProvider || !mayChangeProviderSettings())
        return;
    m_selectedProvider = provider;
    m_env.settings->setText(SettingsKeys::aiProvider, std::string(rawValue(provider)));
    Q_EMIT selectedProviderChanged();
    // Any confirmed rates belonged to the previous provider, so they are cleared.
    clearRateConfirmation();
}

void AppModel::setProviderModel(std::string model)
{
    if (model == providerModel() || !mayChangeProviderSettings())
        return;
    const std::string provider(rawValue(m_selectedProvider));
    // Models are keyed by the provider's raw value, so each provider keeps its own choice, and the
    // whole map is written back.
    m_providerModels[provider] = model;
    m_env.settings->setTextDictionary(SettingsKeys::providerModels, m_providerModels);
    // Gemini's model is also written under its own key, so that key stays in step with the map.
    if (m_selectedProvider == AIProvider::gemini)
        m_env.settings->setText(SettingsKeys::geminiModel, model);
    Q_EMIT providerModelsChanged();
    clearRateConfirmation();
}

void AppModel::setProviderWorkspaceID(std::string workspaceID)
{
    if (workspaceID == providerWorkspaceID() || !mayChangeProviderSettings())
        return;
    // Unlike a model change, a new workspace ID leaves the rate confirmation as it is.
    m_providerWorkspaces[std::string(rawValue(m_selectedProvider))] = std::move(workspaceID);
    m_env.settings->setTextDictionary(SettingsKeys::providerWorkspaces, m_providerWorkspaces);
    Q_EMIT providerWorkspacesChanged();
}

void AppModel::setCoachingMode(CoachingMode mode)
{
    if (mode == m_ai->coachingMode() || !mayChangeProviderSettings())
        return;
    m_ai->setCoachingMode(mode);
    m_env.settings->setText(SettingsKeys::coachingMode, std::string(rawValue(mode)));
    Q_EMIT coachingModeChanged();
}

QCoro::Task<bool> AppModel::saveAPIKey(std::string text)
{
    // The text is wrapped in a ProviderKey before any early return, so even a refused key is held
    // by it.
    const ProviderKey key(std::move(text));
    if (!mayChangeProviderSettings())
        co_return false;
    // Surrounding white space is trimmed first; inner white space is still refused, so " ab cd "
    // becomes "ab cd" and is then rejected.
    std::string trimmedKey = trimmed(key);
    if (!isWholeKey(trimmedKey)) {
        setError(std::string(keyFormText));
        co_return false;
    }
    auto writing = writeAPIKey(std::move(trimmedKey));
    co_return co_await writing;
}

QCoro::Task<bool> AppModel::removeAPIKey()
{
    if (!mayChangeProviderSettings())
        co_return false;
    // An empty key is how writeAPIKey recognises a removal.
    auto writing = writeAPIKey({});
    co_return co_await writing;
}

QCoro::Task<bool> AppModel::writeAPIKey(std::string text)
{
    // Wiped when the save is done with it.
    ProviderKey key(std::move(text));
    // The provider may change while the keyring works; the key belongs to this one.
    const AIProvider provider = m_selectedProvider;
    const bool removing = key.empty();
    ProviderKeyStore* keys = m_env.keys;
    // The store pointer, the key and the provider are captured by value, because the lambda runs
    // on the secrets executor and the model's members may change meanwhile.
    auto saving = onExecutor(*m_env.secretsExecutor, this,
        [keys, key = std::move(key), provider] { keys->save(key, provider); });
    try {
        co_await saving;
    } catch (...) {
        setError(std::string(removing ? keyRemoveFailedText : keySaveFailedText));
        co_return false;
    }
    const std::string name(rawValue(provider));
    const auto found = m_providerKeys.find(name);
    // A provider whose earlier key lookup failed leaves the failure set now that its state is
    // known.
    const bool wasUnknown = m_keyLookupFailures.erase(name) > 0;
    // The signal fires only when the stored flag changes or the earlier lookup had failed; saving
    // a second key over an existing one emits nothing.
    if (found == m_providerKeys.end() || found->second != !removing || wasUnknown) {
        m_providerKeys[name] = !removing;
        Q_EMIT providerKeysChanged();
    }
    co_return true;
}

bool AppModel::saveUsagePolicy(UsagePolicy policy, Date validUntil)
{
    if (!mayChangeProviderSettings())
        return false;
    // The policy is checked and saved against the model chosen at this moment.
    const std::string model = providerModel();
    if (const auto refused
        = SpendingRules::refusal(policy, model, validUntil, m_env.wallClock->now())) {
        setError(std::string(*refused));
        return false;
    }
    m_ai->setPolicy(SpendingRules::saved(std::move(policy), model, m_selectedProvider, validUntil));
    m_ai->savePolicy();
    return true;
}

} // namespace norvail
