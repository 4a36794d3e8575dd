/*
 * Keeps the consultant's profile as one Markdown file in the storage folder. Every read goes
 * through `read`, which caps the size with the bounded reader and then checks that the bytes are
 * UTF-8 with ICU's U8_NEXT. `load` adds that a missing file is an empty profile. `save` replaces
 * the file atomically and turns any file error into a `write` failure. `url` creates the folder on
 * every call, so both paths find it in place.
 */
#include "platform/storage/consultant_profile_store.h"

#include "platform/files/atomic_file.h"

#include <unicode/utf8.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace norvail {

static constexpr std::string_view profileFileName = "consultant-profile.md";

std::string_view name(ConsultantProfileStore::Failure::Kind kind) noexcept
{
    switch (kind) {
    case ConsultantProfileStore::Failure::Kind::write:
        return "write";
    case ConsultantProfileStore::Failure::Kind::tooLarge:
        return "tooLarge";
    case ConsultantProfileStore::Failure::Kind::unreadable:
        return "unreadable";
    }
    // Each enumerator returns above; this is reached only for a value outside the enum.
    std::unreachable();
}

const char* ConsultantProfileStore::Failure::what() const noexcept
{
    // The names are string literals, so `data()` points at a null-terminated text.
    return name(m_kind).data();
}

std::string ConsultantProfileStore::Failure::message() const
{
    switch (m_kind) {
    case Kind::write:
        return "The profile could not be saved (" + std::string(std::strerror(m_errorNumber))
            + ").";
    case Kind::tooLarge:
        return "The profile file is larger than 256 KB. Shorten it, then reload.";
    case Kind::unreadable:
        return "The profile file is not readable UTF-8 text.";
    }
    std::unreachable();
}

ConsultantProfileStore::ConsultantProfileStore(std::filesystem::path folder)
    : m_folder(std::move(folder))
{
}

std::filesystem::path ConsultantProfileStore::url() const
{
    createPrivateFolder(m_folder);
    return m_folder / profileFileName;
}

// U8_NEXT sets `codePoint` negative for an ill-formed or truncated sequence and advances `offset`
// past it. The loop therefore stops at the first bad sequence or at the end, and an empty string
// counts as valid.
static bool isValidUTF8(std::string_view bytes) noexcept
{
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const auto length = static_cast<std::int32_t>(bytes.size());
    std::int32_t offset = 0;
    while (offset < length) {
        UChar32 codePoint = 0;
        U8_NEXT(data, offset, length, codePoint);
        if (codePoint < 0)
            return false;
    }
    return true;
}

std::string ConsultantProfileStore::read(const std::filesystem::path& file)
{
    std::string bytes;
    try {
        bytes = readFileBounded(file, maximumBytes);
    } catch (const FileError& error) {
        if (error.kind() == FileError::Kind::tooLarge)
            throw Failure(Failure::Kind::tooLarge);
        throw;
    }
    if (!isValidUTF8(bytes))
        throw Failure(Failure::Kind::unreadable);
    return bytes;
}

std::string ConsultantProfileStore::load() const
{
    try {
        return read(url());
    } catch (const FileError& error) {
        if (error.kind() == FileError::Kind::notFound)
            return {};
        throw;
    }
}

void ConsultantProfileStore::save(std::string_view text) const
{
    const std::filesystem::path file = url();
    try {
        writeFileAtomically(file, text);
    } catch (const FileError& error) {
        // A file error that carries no errno is reported as EIO, so `message()` has a system text
        // to show with `strerror`.
        throw Failure(Failure::Kind::write, error.errorNumber() != 0 ? error.errorNumber() : EIO);
    }
}

} // namespace norvail
