/*
 * Reads and writes the usage ledger file in the given folder. File and JSON errors are turned into
 * Failure kinds: unreadable on load, write on save. A missing file loads as an empty ledger.
 */
#include "platform/provider/usage_ledger_store.h"

#include "core/json/json_coding.h"
#include "core/provider/usage_ledger_json.h"
#include "platform/files/atomic_file.h"

#include <utility>

namespace norvail {

using Kind = UsageLedgerStore::Failure::Kind;

std::string_view name(Kind kind) noexcept
{
    switch (kind) {
    case Kind::unreadable:
        return "unreadable";
    case Kind::write:
        return "write";
    }
    // The switch covers both kinds, so this is reached only for a value outside the enum.
    std::unreachable();
}

const char* UsageLedgerStore::Failure::what() const noexcept
{
    // The names are string literals, so their data is NUL-terminated.
    return name(m_kind).data();
}

UsageLedgerStore::UsageLedgerStore(std::filesystem::path folder)
    : m_folder(std::move(folder))
{
}

std::filesystem::path UsageLedgerStore::url() const
{
    return m_folder / fileName;
}

UsageLedger UsageLedgerStore::load() const
{
    std::string bytes;
    try {
        bytes = readFileBounded(url(), maximumBytes);
    } catch (const FileError& error) {
        // No file yet means no usage so far.
        if (error.kind() == FileError::Kind::notFound)
            return UsageLedger();
        // The cause's errno is kept for the caller.
        throw Failure(Kind::unreadable, error.errorNumber());
    }
    try {
        return decodeJSONText<UsageLedger>(bytes);
    } catch (const JSONError&) {
        throw Failure(Kind::unreadable);
    }
}

void UsageLedgerStore::save(const UsageLedger& ledger) const
{
    try {
        // Encodes into the kept buffer, so its memory is reused between saves.
        encodeJSONText(ledger, m_text);
    } catch (const JSONError&) {
        throw Failure(Kind::write);
    }
    try {
        writeFileAtomically(url(), m_text);
    } catch (const FileError& error) {
        throw Failure(Kind::write, error.errorNumber());
    }
}

} // namespace norvail
