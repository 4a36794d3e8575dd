#pragma once

#include <cstddef>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>

// The consultant's expertise profile: free Markdown kept as "consultant-profile.md" in the
// storage folder, exactly as last saved. Cleaning and cutting happen only where the text is
// sent (`ConsultantProfile::sanitized`).
namespace norvail {

class ConsultantProfileStore {
public:
    // The largest profile file that is read.
    static constexpr std::size_t maximumBytes = 262'144;

    // Why the profile could not be read or saved; `message()` is the consultant's text.
    class Failure final : public std::exception {
    public:
        enum class Kind { write, tooLarge, unreadable };

        explicit Failure(Kind kind, int errorNumber = 0)
            : m_kind(kind)
            , m_errorNumber(errorNumber)
        {
        }
        [[nodiscard]] Kind kind() const noexcept { return m_kind; }
        // The system's errno of a `write` failure, else 0.
        [[nodiscard]] int errorNumber() const noexcept { return m_errorNumber; }
        const char* what() const noexcept override; // the case name
        [[nodiscard]] std::string message() const;

    private:
        Kind m_kind;
        int m_errorNumber;
    };

    // Keeps the profile in `folder` (the storage folder); nothing is touched until a call.
    explicit ConsultantProfileStore(std::filesystem::path folder);

    // The profile file's location; creates the folder (0700) and missing parents on the way.
    // Throws `FileError` when a folder cannot be created.
    [[nodiscard]] std::filesystem::path url() const;

    // The stored profile text unchanged, or the empty text when there is no file. Throws
    // `Failure` (`tooLarge` before reading a file over `maximumBytes`, `unreadable` for bytes
    // that are not UTF-8) or the file system's `FileError`.
    [[nodiscard]] std::string load() const;

    // The text of a file the consultant chose to import, under the same limits; a missing file
    // is the file system's `FileError` (`notFound`).
    [[nodiscard]] static std::string read(const std::filesystem::path& file);

    // Replaces the stored profile with `text` atomically (an owner-only temporary file, synced,
    // renamed over the old one), so a failure leaves the old profile whole and no temporary
    // file behind. Throws `Failure` with `write` and the system's error number.
    void save(std::string_view text) const;

private:
    std::filesystem::path m_folder;
};

[[nodiscard]] std::string_view name(ConsultantProfileStore::Failure::Kind kind) noexcept;

} // namespace norvail
