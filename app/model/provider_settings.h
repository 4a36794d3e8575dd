#pragma once

#include "app/controllers/app_model_services.h"
#include "app/model/settings_model.h"
#include "core/clock/clock.h"
#include "core/concurrency/executor.h"
#include "core/presentation/spending_rules.h"
#include "core/provider/ai_provider.h"
#include "core/provider/coaching_mode.h"
#include "core/provider/usage_policy.h"

#include <QObject>
#include <map>
#include <qcoro/qcorotask.h>
#include <set>
#include <string>
#include <string_view>

namespace norvail {

class ProviderKeyStore;

// The cloud provider the consultant chose, its model and workspace, the coaching mode, whether
// each provider's key is in the keyring, and the spending limits. Changes are refused while the
// settings are locked (a call or cloud work runs); asking always stops the cloud work. Main
// thread only.
class ProviderSettings final : public QObject {
    Q_OBJECT
public:
    static constexpr std::string_view settingsLockedText
        = "End the call or cancel the request before changing AI settings.";
    static constexpr std::string_view keyFormText
        = "Paste one complete API key without spaces or line breaks.";
    static constexpr std::string_view keySaveFailedText
        = "Could not save this provider's key in the keyring.";
    static constexpr std::string_view keyRemoveFailedText
        = "Could not remove this provider's saved key.";

    // `keys` is called only on `secretsExecutor`. All must outlive the settings.
    ProviderSettings(SettingsModel& settings, AppModelServices& model, ProviderKeyStore& keys,
        Executor& secretsExecutor, const WallClock& wallClock, QObject* parent = nullptr);

    [[nodiscard]] AIProvider provider() const { return m_settings.values().provider; }
    [[nodiscard]] const std::map<std::string, std::string>& models() const
    {
        return m_settings.values().providerModels;
    }
    [[nodiscard]] const std::map<std::string, std::string>& workspaces() const
    {
        return m_settings.values().providerWorkspaces;
    }
    // The selected provider's model (its default when none was typed) and workspace.
    [[nodiscard]] std::string model() const;
    [[nodiscard]] std::string workspaceID() const;
    [[nodiscard]] CoachingMode coachingMode() const { return m_model.ai().coachingMode(); }
    [[nodiscard]] const std::map<std::string, bool>& keys() const { return m_keys; }
    [[nodiscard]] bool hasAPIKey(AIProvider provider) const;
    // The keyring could not be asked whether the provider has a key (locked or unreachable), so
    // the key counts as missing without being known to be; a save or removal that works clears
    // it.
    [[nodiscard]] bool keyLookupFailed(AIProvider provider) const;
    [[nodiscard]] bool locked() const;

    // Asks the keyring which providers have a key.
    QCoro::Task<> lookUpKeys();

    // Stops cloud analysis, draft and preparation work; false, with the alert, while locked.
    bool mayChange();
    // Each setter does nothing for an equal value, and nothing more when the settings are
    // locked (the gate still cancels cloud work).
    void setProvider(AIProvider provider);
    void setModel(std::string model);
    void setWorkspaceID(std::string workspaceID);
    void setCoachingMode(CoachingMode mode);
    // True once the key is in the keyring; the key is trimmed and checked first.
    QCoro::Task<bool> saveAPIKey(std::string key);
    QCoro::Task<bool> removeAPIKey();
    bool saveUsagePolicy(UsagePolicy policy, Date validUntil);

Q_SIGNALS:
    void keysChanged();
    void coachingModeChanged();

private:
    QCoro::Task<bool> writeAPIKey(std::string key);
    void clearRateConfirmation();

    SettingsModel& m_settings;
    AppModelServices& m_model;
    ProviderKeyStore& m_keyStore;
    Executor& m_secretsExecutor;
    const WallClock& m_wallClock;
    std::map<std::string, bool> m_keys;
    std::set<std::string> m_keyLookupFailures;
};

} // namespace norvail
