/*
 * Turns failures into text the consultant reads. describeFailure rethrows the exception and picks
 * a message by its type, trying the more specific kinds first. settingsResetText composes a
 * start-up notice from a settings reset report.
 */
#include "app/model/failure_text.h"

#include "core/record/engine_error.h"
#include "platform/files/atomic_file.h"
#include "platform/settings/settings_key_table.h"
#include "platform/sqlite/sqlite_database.h"
#include "platform/storage/consultant_profile_store.h"

#include <algorithm>
#include <fmt/format.h>
#include <utility>

namespace norvail {

// Each SqliteError kind maps to a fixed sentence; reaching the end would take a kind outside the
// enum, which is declared unreachable.
static std::string_view storeSentence(SqliteError::Kind kind)
{
    switch (kind) {
    case SqliteError::Kind::cannotOpen:
        return "The store file could not be opened: it may be read-only, a link or not a file.";
    case SqliteError::Kind::notAStore:
        return "The store file is not a Norvail store, or it was made by another version.";
    case SqliteError::Kind::busy:
        return "The store is in use by another program.";
    case SqliteError::Kind::corrupt:
        return "The store file is damaged.";
    case SqliteError::Kind::full:
        return "The disk is full, so nothing more can be saved.";
    case SqliteError::Kind::tooLarge:
        return "The record is too large to be stored.";
    case SqliteError::Kind::failed:
        return "The store could not complete the operation.";
    }
    std::unreachable();
}

// A file error's text ("creating folder Norvail failed: Permission denied") as a sentence.
static std::string fileSentence(std::string text)
{
    // Uppercases only an ASCII lowercase first letter and adds a full stop when one is missing:
    // "creating folder Norvail failed: Permission denied" becomes "Creating folder Norvail failed:
    // Permission denied.". Empty text stays empty.
    if (!text.empty() && text.front() >= 'a' && text.front() <= 'z')
        text.front() = static_cast<char>(text.front() - 'a' + 'A');
    if (!text.empty() && text.back() != '.')
        text += '.';
    return text;
}

std::string describeFailure(std::exception_ptr error)
{
    try {
        // Handler order matters: any of these types that also derives from std::exception has to
        // be caught before the std::exception handler, or it would get the generic first-line text
        // instead.
        std::rethrow_exception(std::move(error));
    } catch (const EngineError& engineError) {
        return std::string(name(engineError.kind()));
    } catch (const ConsultantProfileStore::Failure& failure) {
        return failure.message();
    } catch (const SqliteError& storeError) {
        return std::string(storeSentence(storeError.kind()));
    } catch (const FileError& fileError) {
        std::string text = fileError.what();
        // Keeps only the first line, so "write failed\ndetail" becomes "Write failed.".
        if (const auto end = text.find('\n'); end != std::string::npos)
            text.resize(end);
        return fileSentence(std::move(text));
    } catch (const std::exception& other) {
        std::string text = other.what();
        if (const auto end = text.find('\n'); end != std::string::npos)
            text.resize(end);
        return text;
    } catch (...) {
        return "unknown error";
    }
}

std::string settingsResetText(const SettingsStore::Reset& reset)
{
    std::string text;
    if (reset.wholeFile) {
        text = "Your settings could not be read, so all of them are back to their defaults.";
    } else {
        std::string names;
        for (const std::string& key : reset.keys) {
            // Each key is looked up in the settings key table to show its label. An unknown key is
            // shown as the raw key, and the names are joined with ", ".
            const auto entry
                = std::ranges::find(SettingsKeys::entries, key, &SettingsKeys::Entry::key);
            const std::string_view label
                = entry == SettingsKeys::entries.end() ? std::string_view(key) : entry->label;
            names += names.empty() ? "" : ", ";
            names += label;
        }
        text = fmt::format(
            "Some settings could not be read and are back to their defaults: {}.", names);
    }
    // Only the file name of the kept copy is shown, not its folder.
    if (reset.keptAs)
        text
            += fmt::format(" The file as it was is kept as {}.", reset.keptAs->filename().string());
    return text;
}

} // namespace norvail
