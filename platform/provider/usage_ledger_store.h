#pragma once

#include "core/provider/usage_ledger.h"

#include <cstddef>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>

namespace norvail {

// The usage ledger's file "usage.json" in the storage folder: read strictly, written atomically
// with owner-only permissions after every reservation and settlement. A ledger that exists but
// cannot be read must block cloud requests, because the limits could no longer be enforced.
class UsageLedgerStore {
public:
    static constexpr std::string_view fileName = "usage.json";
    // About five years of charges at the pace of one consultant's busiest year (100,000 charges
    // take some 23 MB); a larger file is refused unread.
    static constexpr std::size_t maximumBytes = 128u * 1024 * 1024;

    class Failure final : public std::exception {
    public:
        // `unreadable`: the file exists but is not a regular file, is too large, cannot be read
        // or is not a valid ledger. `write`: the ledger could not be stored.
        enum class Kind { unreadable, write };

        explicit Failure(Kind kind, int errorNumber = 0) noexcept
            : m_kind(kind)
            , m_errorNumber(errorNumber)
        {
        }
        [[nodiscard]] Kind kind() const noexcept { return m_kind; }
        // The system's errno when one caused the failure, else 0.
        [[nodiscard]] int errorNumber() const noexcept { return m_errorNumber; }
        const char* what() const noexcept override; // the case name

    private:
        Kind m_kind;
        int m_errorNumber;
    };

    // Keeps the ledger in `folder` (the storage folder, created by the application at start).
    explicit UsageLedgerStore(std::filesystem::path folder);

    [[nodiscard]] std::filesystem::path url() const;

    // The stored ledger, or an empty one when there is no file yet. Throws `Failure` `unreadable`;
    // the file is never repaired.
    [[nodiscard]] UsageLedger load() const;

    // Replaces the stored ledger atomically, so a failure leaves the previous file whole. Throws
    // `Failure` `write`. The text is written into a buffer the store keeps for its next save, so
    // one store must not save from two threads at once.
    void save(const UsageLedger& ledger) const;

private:
    std::filesystem::path m_folder;
    // The last save's text: its memory is reused by the next one.
    mutable std::string m_text;
};

[[nodiscard]] std::string_view name(UsageLedgerStore::Failure::Kind kind) noexcept;

} // namespace norvail
