/*
 * Loads AppSettings from a SettingsStore and provides the per-type read and write helpers that
 * load and AppSettings::save dispatch to. load walks appSettingsFields and calls the read overload
 * that matches each member's type, and every read leaves the member at its default when the key is
 * missing or its value cannot be used. The write helpers map each type onto the store's setters,
 * with an empty optional removing its key.
 */
#include "app/model/app_settings.h"

#include "core/json/json_coding.h"
#include "platform/settings/settings_store.h"

namespace norvail {

AppSettings AppSettings::load(const SettingsStore& store)
{
    AppSettings settings;
    // The fold calls read once per field in tuple order, and the member pointer in each field
    // picks which member of settings is filled.
    std::apply(
        [&](const auto&... field) {
            (settings_detail::read(store, field.key, settings.*field.member), ...);
        },
        appSettingsFields);
    return settings;
}

namespace settings_detail {

namespace {

// Shared by the four enumeration overloads; parse returns an empty optional for text it does not
// know.
template <typename E, typename Parse>
void readEnumeration(const SettingsStore& store, std::string_view key, E& value, Parse parse)
{
    if (const auto text = store.text(key)) {
        // Unrecognised text, such as a provider raw value this build does not know, leaves the
        // member at its default.
        if (const std::optional<E> parsed = parse(*text))
            value = *parsed;
    }
}

} // namespace

void read(const SettingsStore& store, std::string_view key, Appearance& value)
{
    readEnumeration(store, key, value, appearanceFromRaw);
}
void read(const SettingsStore& store, std::string_view key, WindowIconChoice& value)
{
    readEnumeration(store, key, value, windowIconChoiceFromRaw);
}
void read(const SettingsStore& store, std::string_view key, AIProvider& value)
{
    readEnumeration(store, key, value, fromRawValue<AIProvider>);
}
void read(const SettingsStore& store, std::string_view key, CoachingMode& value)
{
    readEnumeration(store, key, value, fromRawValue<CoachingMode>);
}
void read(
    const SettingsStore& store, std::string_view key, std::map<std::string, std::string>& value)
{
    if (auto stored = store.textDictionary(key))
        value = std::move(*stored);
}
void read(const SettingsStore& store, std::string_view key, std::optional<std::string>& value)
{
    if (auto stored = store.text(key))
        value = std::move(*stored);
}
void read(const SettingsStore& store, std::string_view key, std::int64_t& value)
{
    // value_or(value) keeps the current default when the key is missing, so retentionDays stays 0.
    value = store.integer(key).value_or(value);
}
void read(const SettingsStore& store, std::string_view key, bool& value)
{
    value = store.boolean(key).value_or(value);
}

void writeText(SettingsStore& store, std::string_view key, std::string_view value)
{
    store.setText(key, std::string(value));
}
void write(
    SettingsStore& store, std::string_view key, const std::map<std::string, std::string>& value)
{
    store.setTextDictionary(key, value);
}
void write(SettingsStore& store, std::string_view key, const std::optional<std::string>& value)
{
    // An empty optional removes the key rather than storing empty text, so the next load reads it
    // back as empty.
    if (value)
        store.setText(key, *value);
    else
        store.remove(key);
}
void write(SettingsStore& store, std::string_view key, std::int64_t value)
{
    store.setInteger(key, value);
}
void write(SettingsStore& store, std::string_view key, bool value)
{
    store.setBoolean(key, value);
}

} // namespace settings_detail

} // namespace norvail
