#pragma once

#include "app/model/app_settings.h"
#include "platform/settings/settings_store.h"

#include <QObject>
#include <optional>

namespace norvail {

// The application's settings as the screens bind them: the value read from the settings file
// when the model is made, and one setter and one change signal per member. Every setter writes
// its value to the file at each call, and emits only when the value changed. Main thread only.
class SettingsModel final : public QObject {
    Q_OBJECT
public:
    // Reads `store`, which must outlive the model. A Gemini model kept only under the older key
    // is copied into the provider models and written back.
    explicit SettingsModel(SettingsStore& store, QObject* parent = nullptr);

    [[nodiscard]] const AppSettings& values() const noexcept { return m_values; }
    // What reading the settings file had to reset; nothing when every member read.
    [[nodiscard]] const std::optional<SettingsStore::Reset>& reset() const noexcept
    {
        return m_store.reset();
    }

    void setAppearance(Appearance value);
    void setWindowIconChoice(WindowIconChoice value);
    void setProvider(AIProvider value);
    void setProviderModels(std::map<std::string, std::string> value);
    void setProviderWorkspaces(std::map<std::string, std::string> value);
    void setGeminiModel(std::optional<std::string> value);
    void setCoachingMode(CoachingMode value);
    void setLastOpportunityID(std::optional<std::string> value);
    void setRetentionDays(std::int64_t value);
    void setAdvancedSidebarExpanded(bool value);
    void setConsentSectionExpanded(bool value);

Q_SIGNALS:
    void appearanceChanged();
    void windowIconChoiceChanged();
    void providerChanged();
    void providerModelsChanged();
    void providerWorkspacesChanged();
    void geminiModelChanged();
    void coachingModeChanged();
    void lastOpportunityIDChanged();
    void retentionDaysChanged();
    void advancedSidebarExpandedChanged();
    void consentSectionExpandedChanged();

private:
    template <typename T>
    void assign(T AppSettings::*member, T value, void (SettingsModel::*changed)());

    SettingsStore& m_store;
    AppSettings m_values;
};

} // namespace norvail
