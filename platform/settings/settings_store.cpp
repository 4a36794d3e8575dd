/*
 * Keeps the settings file as one JSON object in memory, read once at construction and rewritten
 * whole after every change. The constructor checks each known key against its kind in the key
 * table. A file that does not parse, or one holding keys of the wrong form, is renamed aside with
 * a timestamp before anything overwrites it. `m_reset` records what was dropped and where the old
 * file went. Typed getters return nothing for a missing or ill-formed value. Setters first check
 * that a value serializes, and a failed write is only logged, leaving memory ahead of disk.
 */
#include "platform/settings/settings_store.h"

#include "core/json/json_coding.h"
#include "platform/files/atomic_file.h"
#include "platform/settings/settings_key_table.h"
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
// The deepest setting is a member of an object under the top-level object; a few levels more
// leave room, and anything past them is no settings file of ours.
constexpr std::size_t maximumNesting = 8;

} // namespace

std::filesystem::path SettingsStore::defaultFolder()
{
    // Only an absolute XDG_CONFIG_HOME is used. An empty or relative value falls back to the home
    // folder.
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && config[0] == '/')
        return std::filesystem::path(config) / "Norvail";
    try {
        return homeFolder() / ".config" / "Norvail";
    } catch (const FileError&) {
        // Without a home folder the path is rooted at /, so a folder is still returned.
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
        // A missing file is a fresh start with no settings. Any other read failure leaves
        // `contents` empty and continues to the parse and its checks.
        if (error.kind() == FileError::Kind::notFound)
            return;
    }
    nlohmann::json parsed;
    try {
        parsed = parseJSON(contents, maximumNesting);
    } catch (const JSONError&) {
        parsed = nullptr;
    }
    // Anything but an object at the top counts as an unreadable whole file, and that includes a
    // failed parse.
    if (!parsed.is_object()) {
        m_reset = Reset { .wholeFile = true, .keys = {}, .keptAs = {} };
        m_asidePending = true;
        // If the rename fails, the pending flag stays set, so the first write retries the move
        // before overwriting the file.
        setAside();
        return;
    }
    m_values = std::move(parsed);
    std::vector<std::string> wrong;
    // Only keys that are present are checked. An absent key is simply unset.
    for (const SettingsKeys::Entry& entry : SettingsKeys::entries) {
        if (find(entry.key) == nullptr)
            continue;
        bool reads = false;
        switch (entry.kind) {
        case SettingsKeys::Kind::text:
            reads = text(entry.key).has_value();
            break;
        case SettingsKeys::Kind::textDictionary:
            reads = textDictionary(entry.key).has_value();
            break;
        case SettingsKeys::Kind::object:
            reads = object(entry.key).has_value();
            break;
        case SettingsKeys::Kind::integer:
            reads = integer(entry.key).has_value();
            break;
        case SettingsKeys::Kind::boolean:
            reads = boolean(entry.key).has_value();
            break;
        }
        if (!reads)
            wrong.emplace_back(entry.key);
    }
    if (wrong.empty())
        return;
    // Keys of the wrong form are dropped from memory, so every getter sees them as unset.
    for (const std::string& key : wrong)
        m_values.erase(key);
    m_reset = Reset { .wholeFile = false, .keys = std::move(wrong), .keptAs = {} };
    m_asidePending = true;
    // The cleaned file is written back only once the original is renamed aside. Otherwise the copy
    // on disk is left as it was found.
    if (setAside())
        write();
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
        // An unsigned number above the int64 range reads as nothing rather than wrapping. For
        // example, 2^63 = 9223372036854775808 is refused.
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
    // A single member that is not a string makes the whole dictionary unreadable, not just that
    // entry.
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

void SettingsStore::discardUnreadable(std::string_view key)
{
    const auto found = m_values.find(key);
    if (found == m_values.end())
        return;
    m_values.erase(found);
    // Adds to any earlier reset, so keys dropped at start-up and keys dropped here are reported
    // together.
    if (!m_reset)
        m_reset = Reset {};
    m_reset->keys.emplace_back(key);
    // If a copy was already set aside, it still holds the original. Otherwise this write moves the
    // current file aside first.
    if (!m_reset->keptAs)
        m_asidePending = true;
    write();
}

bool SettingsStore::setAside()
{
    if (!m_asidePending)
        return true;
    // Seconds since the epoch tell apart copies set aside at different times.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::system_clock::now().time_since_epoch())
                             .count();
    const std::filesystem::path aside
        = m_folder / fmt::format("{}.unreadable-{}", fileName, seconds);
    if (std::rename(m_file.c_str(), aside.c_str()) != 0) {
        // A missing file counts as moved, since there is nothing to lose. Any other error leaves
        // the move pending.
        if (errno != ENOENT)
            return false;
    } else if (m_reset) {
        // `keptAs` is set only on a real rename, so a missing file leaves it empty.
        m_reset->keptAs = aside;
    }
    m_asidePending = false;
    return true;
}

void SettingsStore::set(std::string_view key, nlohmann::json value)
{
    // A value the file cannot hold is refused before it is kept: once in memory it would make
    // every later write of the whole file fail.
    try {
        static_cast<void>(writeJSON(value));
    } catch (const JSONError& error) {
        throw error.under(key);
    }
    // Inserts or replaces the value, then rewrites the whole file.
    m_values[std::string(key)] = std::move(value);
    write();
}

void SettingsStore::write()
{
    // A failed write keeps the value in memory; the next change writes the whole file again.
    try {
        // The mode is set even when the folder already exists, so only its owner keeps access to
        // it.
        createPrivateFolder(m_folder);
        ::chmod(m_folder.c_str(), 0700);
        // The unreadable file is moved before the atomic write can replace it. If the move fails,
        // nothing is written, which keeps the only copy.
        if (!setAside())
            throw FileError(FileError::Kind::io,
                fmt::format("could not move the unreadable settings aside (errno {})", errno),
                errno);
        writeFileAtomically(m_file, m_values.dump(2));
    } catch (const std::exception& error) {
        // Disk errors go to stderr and are swallowed, so a setter throws only when its value
        // cannot be serialized.
        std::fprintf(stderr, "Norvail: the settings could not be saved: %s\n", error.what());
    }
}

} // namespace norvail
