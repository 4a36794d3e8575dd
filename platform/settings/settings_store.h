#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace norvail {

// The application's typed settings: one JSON object in "settings.json", read once when the
// store is made and rewritten whole, atomically and owner-only, at every change, so a change is
// on disk when its setter returns. A getter answers nothing when the key is missing or holds
// another JSON type than asked for. Used from one thread only.
class SettingsStore {
public:
    static constexpr std::string_view fileName = "settings.json";

    // Reads `folder` / "settings.json". A file that is not a JSON object reads as empty and is
    // renamed "settings.json.unreadable-<unix seconds>" before the first write, so it is kept.
    explicit SettingsStore(std::filesystem::path folder);

    // "$XDG_CONFIG_HOME/Norvail", or "~/.config/Norvail" when that is unset or not absolute.
    [[nodiscard]] static std::filesystem::path defaultFolder();

    [[nodiscard]] std::optional<std::string> text(std::string_view key) const;
    // An integer, or a floating-point number with an integral value in range.
    [[nodiscard]] std::optional<std::int64_t> integer(std::string_view key) const;
    [[nodiscard]] std::optional<bool> boolean(std::string_view key) const;
    // Nothing unless every value of the object is a text.
    [[nodiscard]] std::optional<std::map<std::string, std::string>> textDictionary(
        std::string_view key) const;
    [[nodiscard]] std::optional<nlohmann::json> object(std::string_view key) const;

    void setText(std::string_view key, std::string value);
    void setInteger(std::string_view key, std::int64_t value);
    void setBoolean(std::string_view key, bool value);
    void setTextDictionary(std::string_view key, const std::map<std::string, std::string>& value);
    void setObject(std::string_view key, nlohmann::json value);
    void remove(std::string_view key);

    [[nodiscard]] const std::filesystem::path& file() const noexcept { return m_file; }

private:
    [[nodiscard]] const nlohmann::json* find(std::string_view key) const;
    void set(std::string_view key, nlohmann::json value);
    void write();

    std::filesystem::path m_folder;
    std::filesystem::path m_file;
    nlohmann::json m_values = nlohmann::json::object();
    // The unreadable file waiting to be moved aside before the first write.
    bool m_unreadable = false;
};

} // namespace norvail
