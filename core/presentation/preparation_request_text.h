#pragma once

#include "core/provider/ai_provider.h"
#include "core/record/enumerations.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// What the preparation request tells the consultant: why it will not start, how it is going, and
// how it ended. The request itself keeps these in one place so the screens and its tests agree.
namespace norvail {

// What a request for opening questions checks before it starts, read at the press of the button.
struct PrepareStartConditions {
    bool ready = false;
    bool isDemo = false;
    bool callEngaged = false;
    bool evaluationRunning = false;
    // A manual analysis is starting, or a coaching or quick-pick request is in flight.
    bool analysisBusy = false;
    ProcessingPhase phase = ProcessingPhase::stopped;
    bool hasPreparationSources = false;
    bool usageFileAvailable = false;
    bool ratesConfirmed = false;
    bool hasKey = false;
    // The brief and notes fit one request of at most 84,000 bytes.
    bool inputFits = false;
};

// The first refusal that applies, in the order the consultant should fix them; nothing when the
// request may start. `model` is the selected model id.
[[nodiscard]] std::optional<std::string> prepareRefusal(
    const PrepareStartConditions& conditions, AIProvider provider, std::string_view model);

// "Preparing questions from your brief and notes with Gemini…", or, when a note session is ended
// first, "Ending your note session (your notes are saved), then preparing questions …".
[[nodiscard]] std::string prepareProgressText(bool noteSession, AIProvider provider);

// "1 question ready", "3 questions ready · 2 left out because they did not match your brief", or
// the text for a brief whose every question was left out.
[[nodiscard]] std::string prepareResultText(std::int64_t questions, std::int64_t droppedCount);

// Why no input could be built once the request ran: too large, or nothing left to prepare from;
// prefixed with the ended note session when there was one.
[[nodiscard]] std::string prepareInputFailureText(
    bool noteSessionEnded, bool hasPreparationSources);

// The reservation was refused: it names the amount (rounded up to the cent) or "its reservation",
// and every limit that can refuse it, the opportunity's own session limit included.
[[nodiscard]] std::string prepareBudgetText(std::optional<double> maxReservation);

// A provider that refused the input as too large.
[[nodiscard]] std::string prepareContextTooLargeText(AIProvider provider);

// Any other failure, around its safe one-line description.
[[nodiscard]] std::string prepareOtherFailureText(std::string_view safeFailure);

inline constexpr std::string_view prepareStorageText
    = "Norvail could not read or write its usage file, so no request was sent. Spending limits "
      "need that file. Check the Norvail folder in ~/.local/share, then suggest again.";
inline constexpr std::string_view prepareStaleText
    = "Your brief, notes or opportunity name changed while preparing, so these questions were "
      "not kept. Suggest again.";
inline constexpr std::string_view prepareChangedText
    = "The opportunity changed while preparing, so nothing was kept. Suggest again if you still "
      "want questions.";
inline constexpr std::string_view prepareTimedOutText
    = "The request timed out after 30 seconds. Nothing was changed. Suggest again when you are "
      "ready.";
inline constexpr std::string_view prepareStoppedText
    = "Stopped before the questions arrived. Nothing was changed.";

// The usage session every preparation charge of one opportunity and day is booked under.
[[nodiscard]] std::string prepareLedgerSessionID(
    std::string_view opportunityID, std::string_view day);

} // namespace norvail
