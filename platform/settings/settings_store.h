#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norvail {

// The application's typed settings: one JSON object in "settings.json", read once when the
// store is made and rewritten whole, atomically and owner-only, at every change, so a change is
// on disk when its setter returns. A getter answers nothing when the key is missing or holds
// another JSON type than asked for. Used from one thread only.
class SettingsStore {
public:
    static constexpr std::string_view fileName = "settings.json";

    // What reading the file had to reset. `wholeFile`: the file could not be read at all (not
    // a JSON object, nested deeper than settings are, too large, not a file). Otherwise `keys`
    // lists the known keys whose values had the wrong form. `keptAs` is the copy of the file as
    // it was, when it could be kept.
    struct Reset {
        bool wholeFile = false;
        std::vector<std::string> keys;
        std::optional<std::filesystem::path> keptAs;
    };

    // Reads `folder` / "settings.json". A file that cannot be read reads as empty; a known key
    // whose value has the wrong form reads as missing, every other member is kept. Either way
    // the file is renamed "settings.json.unreadable-<unix seconds>" at once (or before the
    // first write, when renaming fails), so nothing the consultant set is lost, and the members
    // that still read are written back.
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

    // Each setter throws `JSONError` naming the key, and keeps nothing, for a value the file
    // cannot hold: text (or a member name) that is not valid UTF-8, a number that is not finite.
    void setText(std::string_view key, std::string value);
    void setInteger(std::string_view key, std::int64_t value);
    void setBoolean(std::string_view key, bool value);
    void setTextDictionary(std::string_view key, const std::map<std::string, std::string>& value);
    void setObject(std::string_view key, nlohmann::json value);
    void remove(std::string_view key);
    // Drops a member whose reader could not decode it (a stored policy missing a field), after
    // keeping the file as it was; `reset()` reports it from then on.
    void discardUnreadable(std::string_view key);

    // What was reset since the store was made; nothing when every member read.
    [[nodiscard]] const std::optional<Reset>& reset() const noexcept { return m_reset; }

    [[nodiscard]] const std::filesystem::path& file() const noexcept { return m_file; }

private:
    [[nodiscard]] const nlohmann::json* find(std::string_view key) const;
    void set(std::string_view key, nlohmann::json value);
    void write();
    // Moves the file as read aside; false when that failed (it is tried again at each write).
    bool setAside();

    std::filesystem::path m_folder;
    std::filesystem::path m_file;
    nlohmann::json m_values = nlohmann::json::object();
    // The file as read still has to be moved aside before anything replaces it.
    bool m_asidePending = false;
    std::optional<Reset> m_reset;
};

} // namespace norvail
