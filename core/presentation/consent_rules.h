#pragma once

#include "core/consent/consent_book.h"
#include "core/consent/consent_readiness.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// What the consent screens show and allow, computed from the consent log and the fields being
// edited. Nothing here changes the log.
namespace norvail::ConsentRules {

// Lower-case terms that reveal a notice describing cues Norvail does not use.
inline constexpr std::array<std::string_view, 5> unusedSignalTerms
    = { "faces", "facial", "tone of voice", "voice analysis", "video" };

// Wording for the consultant's own invite while no cue is used, with "{consultant}" to render.
inline constexpr std::string_view suggestedShort
    = "Norvail helps {consultant} run a better call. It turns this call into text on "
      "{consultant}'s computer and sends that text to an AI service for coaching. Nothing is "
      "recorded as audio. You can withdraw at any time.";
inline constexpr std::string_view suggestedDetails
    = "Norvail transcribes the conversation locally, on {consultant}'s computer. The transcript "
      "and {consultant}'s notes are saved on that computer. While coaching is on, transcript text "
      "is sent to the AI provider {consultant} selected, which suggests questions and notes for "
      "{consultant}. Nothing is recorded as audio: no audio of you is saved or sent. You can "
      "withdraw at any time by telling {consultant}.";

// The current notice's name, short text and details mention a cue Norvail does not use. Only
// the published notice counts, never a draft.
[[nodiscard]] bool noticeOverstates(const ConsentBook& book);

// The name of the consultant's own entry; empty when there is none.
[[nodiscard]] std::string consultantName(const ConsentBook& book);

// The person's name, " (you)" added for the consultant; "Removed person" for an unknown id.
[[nodiscard]] std::string displayName(const ConsentBook& book, std::string_view id);

// "Face: Agreed in writing · Voice: No consent recorded".
[[nodiscard]] std::string statusLine(const ConsentBook& book, std::string_view personID);

// Some signal's latest record for the person is not a withdrawal.
[[nodiscard]] bool mayWithdraw(const ConsentBook& book, std::string_view personID);

// "Withdrawn via email reply".
[[nodiscard]] std::string withdrawItemText(ConsentChannel channel);

// "Call · Choose who is on video", "Ana · Voice (tone) · Declined", "You · …".
[[nodiscard]] std::string gapLine(const ConsentBook& book, const ConsentGap& gap);

// The caption above a limited text field: "Name · 11/60", over when the trimmed text counts
// more characters than the limit.
struct LimitCaption {
    std::string text;
    bool over = false;
};
[[nodiscard]] LimitCaption limitCaption(
    std::string_view label, std::string_view text, std::size_t limit);

// Whether a notice draft may be published and differs from the current notice. Without a
// current notice every draft counts as changed; an invalid draft always does.
struct NoticeDraftState {
    bool valid = false;
    bool changed = false;
};
[[nodiscard]] NoticeDraftState draftState(const ConsentBook& book, const ConsentNotice& draft);

// The versions the minimum may be raised to: from the present minimum up to the current
// version. Empty without a notice.
[[nodiscard]] std::vector<std::int64_t> minimumChoices(const ConsentBook& book);

// "Save name" is offered: the typed name is not blank and differs from the stored name.
[[nodiscard]] bool maySaveName(const ConsentBook& book, std::string_view typed);

// The chosen signals that notice `version` covers, in that notice's order.
[[nodiscard]] std::vector<ConsentSignal> coveredSignals(
    const ConsentBook& book, std::int64_t version, const std::set<ConsentSignal>& chosen);

// The people shown in the readiness check (everyone but the consultant), in the log's order.
[[nodiscard]] std::vector<ConsentPerson> readinessPeople(const ConsentBook& book);

// The ids of the people shown who are chosen, in the log's order.
[[nodiscard]] std::vector<std::string> readinessParticipants(
    const ConsentBook& book, const std::set<std::string>& chosen);

// The signals the readiness check shows: those the current notice covers or that are requested.
[[nodiscard]] std::vector<ConsentSignal> readinessSignals(
    const ConsentBook& book, const std::set<ConsentSignal>& requested);

// "I agree to the current notice for my face and voice" (a list in the default locale).
[[nodiscard]] std::string ownConsentLabel(const ConsentNotice& notice);

// The two lines of a log row: "Ana (you) · Agreed (spoken, not written)" and the date, channel,
// notice version and signals.
[[nodiscard]] std::string recordFirstLine(const ConsentBook& book, const ConsentRecord& entry);
[[nodiscard]] std::string recordSecondLine(const ConsentRecord& entry);

// "Version 3 · no longer accepted" and the rest of a history entry's title.
[[nodiscard]] std::string historyTitle(const ConsentBook& book, const ConsentNotice& notice);

} // namespace norvail::ConsentRules
