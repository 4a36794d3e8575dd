/*
 * Produces the messages of the opening-question preparation: the refusal checked before it starts,
 * the progress and result lines, and texts for input that is too large, a refused reservation, a
 * provider rejection or any other failure. Each function only formats the values it is given.
 * prepareLedgerSessionID also builds the key that preparation charges are booked under, one per
 * opportunity and day.
 */
#include "core/presentation/preparation_request_text.h"

#include "core/presentation/preparation_cost.h"
#include "core/presentation/spending_rules.h"

#include <fmt/format.h>

namespace norvail {

std::optional<std::string> prepareRefusal(
    const PrepareStartConditions& conditions, AIProvider provider, std::string_view model)
{
    // The checks run in a fixed order and the first true one wins. With both isDemo and
    // callEngaged set, for example, the demo message shows. Reordering them changes which advice
    // the consultant sees.
    if (!conditions.ready)
        return "The opportunity is still opening. Try again in a moment.";
    if (conditions.isDemo)
        return "The fictional demo has no lead brief to prepare from.";
    if (conditions.callEngaged)
        return "End the call before asking for new opening questions.";
    if (conditions.evaluationRunning)
        return "Wait for the Settings evaluation to finish, then suggest questions.";
    if (conditions.analysisBusy)
        return "Wait for the current analysis to finish, then suggest questions.";
    if (conditions.phase == ProcessingPhase::paused)
        return "Norvail is off record. Resume or end that session before suggesting questions.";
    if (conditions.phase == ProcessingPhase::finalizing)
        return "Wait for the call to finish, then suggest questions.";
    if (!conditions.hasPreparationSources)
        return "Add a lead brief or a note first. Norvail prepares from those only.";
    // A usage-file problem is reported before rates and key, with the shared storage text.
    if (!conditions.usageFileAvailable)
        return std::string(prepareStorageText);
    if (!conditions.ratesConfirmed)
        return fmt::format("Confirm current rates for {} · {} in Settings → Spending limits first.",
            displayName(provider), model);
    if (!conditions.hasKey)
        return fmt::format("Save a {} key in Settings first.", displayName(provider));
    if (!conditions.inputFits)
        return "Your brief and notes are too large for one request. Shorten them, then suggest "
               "again.";
    return std::nullopt;
}

std::string prepareProgressText(bool noteSession, AIProvider provider)
{
    return fmt::format("{} questions from your brief and notes with {}…",
        noteSession ? "Ending your note session (your notes are saved), then preparing"
                    : "Preparing",
        displayName(provider));
}

std::string prepareResultText(std::int64_t questions, std::int64_t droppedCount)
{
    // Zero or fewer questions means every suggestion was dropped, so the dropped count is not
    // shown.
    if (questions <= 0)
        return "No suggested question passed the checks against your brief. Add detail to the "
               "brief or notes, then suggest again.";
    std::string text = fmt::format("{} question{} ready", questions, questions == 1 ? "" : "s");
    // The dropped part is added only for one or more; its wording stays the same for any count.
    if (droppedCount >= 1)
        text += fmt::format(" · {} left out because they did not match your brief", droppedCount);
    return text;
}

std::string prepareInputFailureText(bool noteSessionEnded, bool hasPreparationSources)
{
    // The two parts combine freely. An ended session with sources gives "Your note session was
    // ended (your notes are saved), but the brief and notes are too large…".
    return fmt::format("{}{}",
        noteSessionEnded ? "Your note session was ended (your notes are saved), but " : "",
        hasPreparationSources
            ? "the brief and notes are too large for one request. Shorten them, then suggest "
              "again."
            : "there is no lead brief or note to prepare from.");
}

std::string prepareBudgetText(std::optional<double> maxReservation)
{
    // Without an amount the sentence reads "reserves up to its reservation"; with one,
    // SpendingRules::dollars2 formats it.
    return fmt::format(
        "Preparing reserves up to {} ({} output tokens at your output rate). This opportunity's "
        "session or today's spending limit or request ceiling does not allow it. Raise it in "
        "Settings → Spending limits, then suggest again.",
        maxReservation ? SpendingRules::dollars2(*maxReservation) : "its reservation",
        prepareOutputTokenLimit);
}

std::string prepareContextTooLargeText(AIProvider provider)
{
    return fmt::format("Your brief and notes are too large for one request with {}. Shorten "
                       "them, then suggest again.",
        displayName(provider));
}

std::string prepareOtherFailureText(std::string_view safeFailure)
{
    // `safeFailure` is placed between two fixed sentences, as a sentence of its own.
    return fmt::format(
        "No questions were added. {} Suggest again when you are ready.", safeFailure);
}

std::string prepareLedgerSessionID(std::string_view opportunityID, std::string_view day)
{
    // The same opportunity and day always give the same ID, so opportunity "abc" and day "X" both
    // book under "prepare-abc-X".
    return fmt::format("prepare-{}-{}", opportunityID, day);
}

} // namespace norvail
