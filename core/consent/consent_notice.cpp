/*
 * Sets the rules for the texts of a consent notice: the starter notice, placeholder rendering,
 * normalizing with length limits, and the check used when a log file is read. normalized trims
 * every text and sorts the signals, then throws invalidNotice if anything is empty or too long;
 * validate accepts a notice only if normalizing would leave it unchanged. rendered works on a copy
 * and is for display, never for storage.
 */
#include "core/consent/consent_notice.h"

#include "core/consent/consent_error.h"
#include "core/text/text.h"

#include <cmath>
#include <cstddef>

namespace norvail {

// Limits are counted with graphemeCount, not in bytes.
static constexpr std::size_t maxNoticeNameCharacters = 60;
static constexpr std::size_t maxShortCharacters = 400;
static constexpr std::size_t maxDetailsCharacters = 4'000;
static constexpr std::size_t maxLabelCharacters = 30;

ConsentNotice ConsentNotice::starter(Date at)
{
    // ConsentBook::decode runs validate on every stored notice, so these texts must stay trimmed
    // and within the limits above, and the signal list must stay in the order normalized gives it.
    return ConsentNotice {
        .version = 1,
        .name = "Call assist",
        .shortText = "Norvail helps {consultant} run a better call. With your OK, it reads facial "
                     "cues and tone of voice on {consultant}'s computer during this call. Nothing "
                     "is recorded or saved.",
        .details = "With your OK, Norvail reads facial expressions, where someone is looking and "
                   "tone of voice during this call, to help {consultant} notice how the "
                   "conversation is going. It runs only on {consultant}'s computer. No video, "
                   "audio or images of you are saved for these cues. The consent record keeps "
                   "only your name, your choice, the date and the version of this notice. You can "
                   "withdraw at any time by telling {consultant}, and reading stops for you "
                   "straight away.",
        .acceptLabel = "I'm in",
        .declineLabel = "No thanks",
        .signals = { ConsentSignal::face, ConsentSignal::voice },
        .createdAt = at,
    };
}

std::string ConsentNotice::render(std::string_view text, std::string_view consultant)
{
    // The consultant name is normalized and trimmed once; with "  " as consultant, "Hi
    // {consultant}!" renders as "Hi your host!".
    std::string name = trimmed(normalizedText(consultant));
    if (name.empty())
        name = "your host";
    std::string out;
    out.reserve(text.size());
    std::size_t from = 0;
    // One pass from left to right: a name that itself reads "{consultant}" is not expanded again.
    while (true) {
        const std::size_t at = text.find(consultantPlaceholder, from);
        if (at == std::string_view::npos)
            break;
        out.append(text.substr(from, at - from));
        out.append(name);
        from = at + consultantPlaceholder.size();
    }
    out.append(text.substr(from));
    return out;
}

static std::string trimmedText(std::string_view text)
{
    return trimmed(normalizedText(text));
}

static bool fits(std::string_view text, std::size_t maxCharacters)
{
    // A text that is empty after trimming has a count of 0 and fails, so every text must hold at
    // least one character.
    const std::size_t count = graphemeCount(text);
    return count >= 1 && count <= maxCharacters;
}

ConsentNotice normalized(const ConsentNotice& notice)
{
    ConsentNotice out = notice;
    out.name = trimmedText(notice.name);
    out.shortText = trimmedText(notice.shortText);
    out.details = trimmedText(notice.details);
    out.acceptLabel = trimmedText(notice.acceptLabel);
    out.declineLabel = trimmedText(notice.declineLabel);
    // sortedSignals makes the list distinct and ordered, so two notices listing the same signals
    // in any order compare equal in sameText.
    out.signals = sortedSignals(notice.signals);
    if (!fits(out.name, maxNoticeNameCharacters) || !fits(out.shortText, maxShortCharacters)
        || !fits(out.details, maxDetailsCharacters) || !fits(out.acceptLabel, maxLabelCharacters)
        || !fits(out.declineLabel, maxLabelCharacters) || out.signals.empty())
        throw ConsentError(ConsentError::Kind::invalidNotice);
    return out;
}

bool sameText(const ConsentNotice& notice, const ConsentNotice& other)
{
    return notice.name == other.name && notice.shortText == other.shortText
        && notice.details == other.details && notice.acceptLabel == other.acceptLabel
        && notice.declineLabel == other.declineLabel && notice.signals == other.signals;
}

void validate(const ConsentNotice& notice)
{
    // normalized itself throws for empty or overlong texts; the comparison adds untrimmed text and
    // unsorted or repeated signals as failures.
    if (normalized(notice) != notice || notice.version < 1 || !std::isfinite(notice.createdAt))
        throw ConsentError(ConsentError::Kind::invalidNotice);
}

ConsentNotice rendered(const ConsentNotice& notice, std::string_view consultant)
{
    ConsentNotice out = notice;
    out.name = ConsentNotice::render(notice.name, consultant);
    out.shortText = ConsentNotice::render(notice.shortText, consultant);
    out.details = ConsentNotice::render(notice.details, consultant);
    out.acceptLabel = ConsentNotice::render(notice.acceptLabel, consultant);
    out.declineLabel = ConsentNotice::render(notice.declineLabel, consultant);
    return out;
}

} // namespace norvail
