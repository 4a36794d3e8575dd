/*
 * Keeps the settings read from the store and writes each change back one member at a time through
 * the shared `assign` template. Every setter pairs an `AppSettings` member with its own change
 * signal. The constructor also copies a Gemini model found only under the older key.
 */
#include "app/model/settings_model.h"

#include <utility>

namespace norvail {

SettingsModel::SettingsModel(SettingsStore& store, QObject* parent)
    : QObject(parent)
    , m_store(store)
    , m_values(AppSettings::load(store))
{
    // Runs at every start, but once "gemini" is in the provider models the check stops it; the
    // older `geminiModel` value is left as it was.
    if (!m_values.providerModels.contains("gemini") && m_values.geminiModel) {
        m_values.providerModels["gemini"] = *m_values.geminiModel;
        m_values.save(m_store, &AppSettings::providerModels);
    }
}

template <typename T>
void SettingsModel::assign(T AppSettings::*member, T value, void (SettingsModel::*changed)())
{
    // Compared before the move, because `value` is moved-from afterwards.
    const bool differs = m_values.*member != value;
    m_values.*member = std::move(value);
    // The member pointer given to `save` names the member that changed.
    m_values.save(m_store, member);
    if (differs)
        Q_EMIT(this->*changed)();
}

void SettingsModel::setAppearance(Appearance value)
{
    // Each setter must pass the signal that belongs to its member, or a change would notify the
    // wrong bindings.
    assign(&AppSettings::appearance, value, &SettingsModel::appearanceChanged);
}
void SettingsModel::setWindowIconChoice(WindowIconChoice value)
{
    assign(&AppSettings::windowIconChoice, value, &SettingsModel::windowIconChoiceChanged);
}
void SettingsModel::setProvider(AIProvider value)
{
    assign(&AppSettings::provider, value, &SettingsModel::providerChanged);
}
void SettingsModel::setProviderModels(std::map<std::string, std::string> value)
{
    assign(&AppSettings::providerModels, std::move(value), &SettingsModel::providerModelsChanged);
}
void SettingsModel::setProviderWorkspaces(std::map<std::string, std::string> value)
{
    assign(&AppSettings::providerWorkspaces, std::move(value),
        &SettingsModel::providerWorkspacesChanged);
}
void SettingsModel::setGeminiModel(std::optional<std::string> value)
{
    assign(&AppSettings::geminiModel, std::move(value), &SettingsModel::geminiModelChanged);
}
void SettingsModel::setCoachingMode(CoachingMode value)
{
    assign(&AppSettings::coachingMode, value, &SettingsModel::coachingModeChanged);
}
void SettingsModel::setLastOpportunityID(std::optional<std::string> value)
{
    assign(&AppSettings::lastOpportunityID, std::move(value),
        &SettingsModel::lastOpportunityIDChanged);
}
void SettingsModel::setRetentionDays(std::int64_t value)
{
    assign(&AppSettings::retentionDays, value, &SettingsModel::retentionDaysChanged);
}
void SettingsModel::setAdvancedSidebarExpanded(bool value)
{
    assign(&AppSettings::advancedSidebarExpanded, value,
        &SettingsModel::advancedSidebarExpandedChanged);
}
void SettingsModel::setConsentSectionExpanded(bool value)
{
    assign(
        &AppSettings::consentSectionExpanded, value, &SettingsModel::consentSectionExpandedChanged);
}

} // namespace norvail

#include "moc_settings_model.cpp"
