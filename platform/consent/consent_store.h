#pragma once

#include "core/clock/clock.h"
#include "core/consent/consent_book.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace norvail {

// Holds the consent log of the process and keeps it in "consent.json" in the storage folder.
// The file is read once, strictly; a file that cannot be read is never repaired or overwritten:
// edits are switched off instead and `problem` says why. Every change runs on a copy, which is
// written atomically (owner-only) before it is adopted. Used from one thread only.
class ConsentStore {
public:
    static constexpr std::string_view fileName = "consent.json";
    // Far beyond any real log; a log that would outgrow it is not written, so that everything
    // written can be read back.
    static constexpr std::size_t maxFileBytes = 64 * 1024 * 1024;

    static constexpr std::string_view loadingText = "The consent log is still loading.";
    static constexpr std::string_view storageUnavailableText
        = "The consent log could not be opened because the storage folder is unavailable. Edits "
          "are off.";
    static constexpr std::string_view unreadableText
        = "The consent log could not be read. Norvail has not changed it. Edits are off until the "
          "file is repaired or restored from a backup.";
    static constexpr std::string_view starterNotSavedText
        = "The starter consent notice could not be saved. Edits are off until Norvail can write to "
          "its storage folder.";
    static constexpr std::string_view changeFailedText = "That change was not applied.";
    static constexpr std::string_view saveFailedText
        = "The consent log could not be saved. Nothing was changed.";
    static constexpr std::string_view notOpenText = "The consent log is not open.";

    // A new store holds an empty book and the problem "still loading"; `clock` dates the starter
    // notice and must outlive the store.
    explicit ConsentStore(const WallClock& clock);

    [[nodiscard]] const ConsentBook& book() const noexcept { return m_book; }
    [[nodiscard]] const std::optional<std::string>& problem() const noexcept { return m_problem; }

    // Called after `book` or `problem` took a different value; never for an equal assignment.
    void setObservers(std::function<void()> bookChanged, std::function<void()> problemChanged);

    // Opens root / "consent.json": reads it when present, else writes the starter log. Acts only
    // while the store has no location (the first load, or one after `failedToLocateStorage`).
    void load(const std::filesystem::path& root);

    // The storage folder could not be found or created: forgets the location, edits are off.
    void failedToLocateStorage();

    // Runs `change` on a copy of the book, saves the copy and adopts it. Returns nothing on
    // success or when the change left the book as it was (then nothing is written); otherwise
    // the text for the consultant: the problem, the refusal's own sentence, or a failed save,
    // after which book and file are as before.
    [[nodiscard]] std::optional<std::string> update(
        const std::function<void(ConsentBook&)>& change);

private:
    [[nodiscard]] std::optional<std::string> apply(const ConsentBook& changed);
    void setBook(ConsentBook book);
    void setProblem(std::optional<std::string> problem);

    const WallClock& m_clock;
    ConsentBook m_book;
    std::optional<std::string> m_problem;
    std::optional<std::filesystem::path> m_location;
    std::function<void()> m_bookChanged;
    std::function<void()> m_problemChanged;
};

} // namespace norvail
