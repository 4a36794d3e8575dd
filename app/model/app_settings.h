#pragma once

#include "app/values/appearance.h"
#include "core/provider/ai_provider.h"
#include "core/provider/coaching_mode.h"
#include "platform/settings/settings_keys.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>

namespace norvail {

class SettingsStore;

// The settings the application and its screens bind, as one value. Each member starts at its
// default, which is also what a missing value, or one of another form, reads as. The microphone
// and the spending policy are kept by the controllers that use them.
struct AppSettings {
    Appearance appearance = Appearance::dark;
    WindowIconChoice windowIconChoice = WindowIconChoice::system;
    AIProvider provider = AIProvider::gemini;
    // Keyed by the provider's raw value; a provider without an entry uses its default model.
    std::map<std::string, std::string> providerModels;
    std::map<std::string, std::string> providerWorkspaces;
    // The Gemini model as older versions kept it; still written beside `providerModels`.
    std::optional<std::string> geminiModel;
    CoachingMode coachingMode = CoachingMode::single;
    std::optional<std::string> lastOpportunityID;
    // Days of inactivity after which an opened record forgets its transcript; 0 keeps it.
    std::int64_t retentionDays = 0;
    bool advancedSidebarExpanded = false;
    bool consentSectionExpanded = false;

    bool operator==(const AppSettings&) const = default;

    // Reads every member from `store`; writes nothing.
    [[nodiscard]] static AppSettings load(const SettingsStore& store);
    // Writes `member` to `store` under its key; an empty optional removes the key.
    template <typename T> void save(SettingsStore& store, T AppSettings::*member) const;
};

// One member and the key it is stored under.
template <typename T> struct AppSettingsField {
    std::string_view key;
    T AppSettings::*member;
};

// Every member of `AppSettings` with its key, in the order of the struct.
inline constexpr std::tuple appSettingsFields {
    AppSettingsField<Appearance> { SettingsKeys::appearance, &AppSettings::appearance },
    AppSettingsField<WindowIconChoice> {
        SettingsKeys::windowIconChoice, &AppSettings::windowIconChoice },
    AppSettingsField<AIProvider> { SettingsKeys::aiProvider, &AppSettings::provider },
    AppSettingsField<std::map<std::string, std::string>> {
        SettingsKeys::providerModels, &AppSettings::providerModels },
    AppSettingsField<std::map<std::string, std::string>> {
        SettingsKeys::providerWorkspaces, &AppSettings::providerWorkspaces },
    AppSettingsField<std::optional<std::string>> {
        SettingsKeys::geminiModel, &AppSettings::geminiModel },
    AppSettingsField<CoachingMode> { SettingsKeys::coachingMode, &AppSettings::coachingMode },
    AppSettingsField<std::optional<std::string>> {
        SettingsKeys::lastOpportunityID, &AppSettings::lastOpportunityID },
    AppSettingsField<std::int64_t> { SettingsKeys::retentionDays, &AppSettings::retentionDays },
    AppSettingsField<bool> {
        SettingsKeys::advancedSidebarExpanded, &AppSettings::advancedSidebarExpanded },
    AppSettingsField<bool> {
        SettingsKeys::consentSectionExpanded, &AppSettings::consentSectionExpanded },
};

namespace settings_detail {

// Read a stored value into `value`, leaving it as it is when the key is missing or unreadable.
void read(const SettingsStore& store, std::string_view key, Appearance& value);
void read(const SettingsStore& store, std::string_view key, WindowIconChoice& value);
void read(const SettingsStore& store, std::string_view key, AIProvider& value);
void read(const SettingsStore& store, std::string_view key, CoachingMode& value);
void read(
    const SettingsStore& store, std::string_view key, std::map<std::string, std::string>& value);
void read(const SettingsStore& store, std::string_view key, std::optional<std::string>& value);
void read(const SettingsStore& store, std::string_view key, std::int64_t& value);
void read(const SettingsStore& store, std::string_view key, bool& value);

void writeText(SettingsStore& store, std::string_view key, std::string_view value);
// Enumerations are stored as their raw values.
template <typename E>
requires std::is_enum_v<E>
void write(SettingsStore& store, std::string_view key, E value)
{
    writeText(store, key, rawValue(value));
}
void write(
    SettingsStore& store, std::string_view key, const std::map<std::string, std::string>& value);
void write(SettingsStore& store, std::string_view key, const std::optional<std::string>& value);
void write(SettingsStore& store, std::string_view key, std::int64_t value);
void write(SettingsStore& store, std::string_view key, bool value);

} // namespace settings_detail

template <typename T> void AppSettings::save(SettingsStore& store, T AppSettings::*member) const
{
    std::apply(
        [&](const auto&... field) {
            const auto one = [&]<typename F>(const AppSettingsField<F>& entry) {
                if constexpr (std::is_same_v<F, T>) {
                    if (entry.member == member)
                        settings_detail::write(store, entry.key, this->*member);
                }
            };
            (one(field), ...);
        },
        appSettingsFields);
}

} // namespace norvail
