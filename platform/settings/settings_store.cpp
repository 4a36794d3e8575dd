#include "platform/settings/settings_store.h"

#include "platform/files/atomic_file.h"
#include "platform/storage/storage_folder.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fmt/format.h>
#include <limits>
#include <sys/stat.h>

namespace norvail {

namespace {

// Far beyond any real settings file.
constexpr std::size_t maximumBytes = 4 * 1024 * 1024;

} // namespace

std::filesystem::path SettingsStore::defaultFolder()
{
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && config[0] == '/')
        return std::filesystem::path(config) / "Norvail";
    try {
        return homeFolder() / ".config" / "Norvail";
    } catch (const FileError&) {
        return std::filesystem::path("/") / ".config" / "Norvail";
    }
}

SettingsStore::SettingsStore(std::filesystem::path folder)
    : m_folder(std::move(folder))
    , m_file(m_folder / fileName)
{
    std::string contents;
    try {
        contents = readFileBounded(m_file, maximumBytes);
    } catch (const FileError& error) {
        if (error.kind() != FileError::Kind::notFound)
            m_unreadable = true;
        return;
    }
    nlohmann::json parsed = nlohmann::json::parse(contents, nullptr, false);
    if (parsed.is_object())
        m_values = std::move(parsed);
    else
        m_unreadable = true;
}

const nlohmann::json* SettingsStore::find(std::string_view key) const
{
    const auto found = m_values.find(key);
    return found == m_values.end() ? nullptr : &*found;
}

std::optional<std::string> SettingsStore::text(std::string_view key) const
{
    const nlohmann::json* value = find(key);
    if (value == nullptr || !value->is_string())
        return std::nullopt;
    return value->get<std::string>();
}

std::optional<std::int64_t> SettingsStore::integer(std::string_view key) const
{
    const nlohmann::json* value = find(key);
    if (value == nullptr)
        return std::nullopt;
    if (value->is_number_integer()) {
        if (value->is_number_unsigned()
            && value->get<std::uint64_t>()
                > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return value->get<std::int64_t>();
    }
    if (value->is_number_float()) {
        const double number = value->get<double>();
        // 2^63 is the first double past the range.
        if (!std::isfinite(number) || std::trunc(number) != number
            || number < -9.2233720368547758e18 || number >= 9.2233720368547758e18)
            return std::nullopt;
        return static_cast<std::int64_t>(number);
    }
    return std::nullopt;
}

std::optional<bool> SettingsStore::boolean(std::string_view key) const
{
    const nlohmann::json* value = find(key);
    if (value == nullptr || !value->is_boolean())
        return std::nullopt;
    return value->get<bool>();
}

std::optional<std::map<std::string, std::string>> SettingsStore::textDictionary(
    std::string_view key) const
{
    const nlohmann::json* value = find(key);
    if (value == nullptr || !value->is_object())
        return std::nullopt;
    std::map<std::string, std::string> result;
    for (const auto& [entryKey, entry] : value->items()) {
        if (!entry.is_string())
            return std::nullopt;
        result.emplace(entryKey, entry.get<std::string>());
    }
    return result;
}

std::optional<nlohmann::json> SettingsStore::object(std::string_view key) const
{
    const nlohmann::json* value = find(key);
    if (value == nullptr || !value->is_object())
        return std::nullopt;
    return *value;
}

void SettingsStore::setText(std::string_view key, std::string value)
{
    set(key, std::move(value));
}
void SettingsStore::setInteger(std::string_view key, std::int64_t value)
{
    set(key, value);
}
void SettingsStore::setBoolean(std::string_view key, bool value)
{
    set(key, value);
}
void SettingsStore::setTextDictionary(
    std::string_view key, const std::map<std::string, std::string>& value)
{
    set(key, nlohmann::json(value));
}
void SettingsStore::setObject(std::string_view key, nlohmann::json value)
{
    set(key, std::move(value));
}

void SettingsStore::remove(std::string_view key)
{
    const auto found = m_values.find(key);
    if (found == m_values.end())
        return;
    m_values.erase(found);
    write();
}

void SettingsStore::set(std::string_view key, nlohmann::json value)
{
    m_values[std::string(key)] = std::move(value);
    write();
}

void SettingsStore::write()
{
    // A failed write keeps the value in memory; the next change writes the whole file again.
    try {
        createPrivateFolder(m_folder);
        ::chmod(m_folder.c_str(), 0700);
        if (m_unreadable) {
            const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                std::chrono::system_clock::now().time_since_epoch())
                                     .count();
            const std::filesystem::path aside
                = m_folder / fmt::format("{}.unreadable-{}", fileName, seconds);
            if (std::rename(m_file.c_str(), aside.c_str()) != 0 && errno != ENOENT)
                throw FileError(FileError::Kind::io,
                    fmt::format("could not move the unreadable settings aside (errno {})", errno),
                    errno);
            m_unreadable = false;
        }
        writeFileAtomically(m_file, m_values.dump(2));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "Norvail: the settings could not be saved: %s\n", error.what());
    }
}

} // namespace norvail
