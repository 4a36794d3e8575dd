/*
 * Checks the wording shown around preparing opening questions. It covers which refusal wins when
 * several start conditions fail, and the progress and input-failure texts with and without a note
 * session being ended first. It also covers result counts, the budget sentence built from a
 * reservation amount, fixed failure texts and the ledger session ID. allPass and refusal give
 * every case one baseline where all conditions pass and one fixed provider and model, so each case
 * changes only what it checks. The reservation and timeout texts repeat the prepare profile's
 * 3072-token output limit and 30-second timeout that the provider tests assert.
 */
#include "core/presentation/preparation_cost.h"
#include "core/presentation/preparation_request_text.h"

#include <gtest/gtest.h>

namespace norvail {
namespace {

// Baseline in which prepareRefusal must find nothing to refuse; each row below flips only the
// fields it is about.
PrepareStartConditions allPass()
{
    return PrepareStartConditions { .ready = true,
        .isDemo = false,
        .callEngaged = false,
        .evaluationRunning = false,
        .analysisBusy = false,
        .phase = ProcessingPhase::stopped,
        .hasPreparationSources = true,
        .usageFileAvailable = true,
        .ratesConfirmed = true,
        .hasKey = true,
        .inputFits = true };
}

// Provider and model are fixed here because the rates and key refusals name them in their text.
std::optional<std::string> refusal(const PrepareStartConditions& conditions)
{
    return prepareRefusal(conditions, AIProvider::gemini, "gemini-3.8-flash");
}

TEST(PreparationRequestText, RefusalsComeInTheirOrder)
{
    EXPECT_FALSE(refusal(allPass()));
    // The active phase alone must still pass, unlike the paused and finalizing rows further down.
    EXPECT_FALSE(refusal([] {
        PrepareStartConditions active = allPass();
        active.phase = ProcessingPhase::active; // a note session, ended first
        return active;
    }()));

    // Each row fails its own test and every test after it, so the row's text must win.
    const struct {
        // Mutates the conditions so that exactly this row's check fails.
        void (*fail)(PrepareStartConditions&);
        const char* text;
    } rows[] = {
        { [](PrepareStartConditions& c) { c.ready = false; },
            "The opportunity is still opening. Try again in a moment." },
        { [](PrepareStartConditions& c) { c.isDemo = true; },
            "The fictional demo has no lead brief to prepare from." },
        { [](PrepareStartConditions& c) { c.callEngaged = true; },
            "End the call before asking for new opening questions." },
        { [](PrepareStartConditions& c) { c.evaluationRunning = true; },
            "Wait for the Settings evaluation to finish, then suggest questions." },
        { [](PrepareStartConditions& c) { c.analysisBusy = true; },
            "Wait for the current analysis to finish, then suggest questions." },
        { [](PrepareStartConditions& c) { c.phase = ProcessingPhase::paused; },
            "Norvail is off record. Resume or end that session before suggesting questions." },
        { [](PrepareStartConditions& c) { c.phase = ProcessingPhase::finalizing; },
            "Wait for the call to finish, then suggest questions." },
        { [](PrepareStartConditions& c) { c.hasPreparationSources = false; },
            "Add a lead brief or a note first. Norvail prepares from those only." },
        { [](PrepareStartConditions& c) { c.usageFileAvailable = false; },
            "Norvail could not read or write its usage file, so no request was sent. Spending "
            "limits need that file. Check the Norvail folder in ~/.local/share, then suggest "
            "again." },
        { [](PrepareStartConditions& c) { c.ratesConfirmed = false; },
            "Confirm current rates for Gemini · gemini-3.8-flash in Settings → Spending limits "
            "first." },
        { [](PrepareStartConditions& c) { c.hasKey = false; },
            "Save a Gemini key in Settings first." },
        { [](PrepareStartConditions& c) { c.inputFits = false; },
            "Your brief and notes are too large for one request. Shorten them, then suggest "
            "again." },
    };
    // For each row, its own change and every later row's change are applied, so several checks
    // fail at once. For example, row 2 (call engaged) also breaks evaluation, analysis, phase,
    // sources, usage file, rates, key and input size. It still expects the call text, which proves
    // earlier checks take precedence over later ones.
    const std::size_t count = std::size(rows);
    for (std::size_t row = 0; row < count; ++row) {
        PrepareStartConditions conditions = allPass();
        for (std::size_t later = row; later < count; ++later) {
            // The two phase rows exclude each other; keep the row's own phase.
            if (later != row && (later == 5 || later == 6))
                continue;
            rows[later].fail(conditions);
        }
        // Applying the row's own change last guarantees its field holds the failing value whatever
        // the loop did.
        rows[row].fail(conditions);
        // value_or("") turns "no refusal" into an empty string, so a missing refusal shows as a
        // text mismatch tagged with the row index.
        EXPECT_EQ(refusal(conditions).value_or(""), rows[row].text) << row;
    }
}

// The bool passed to prepareProgressText says whether a note session is ended first.
// prepareInputFailureText's second bool picks "too large" over "no source", and its first bool
// prepends the ended-session clause; without it the sentence starts in lower case.
TEST(PreparationRequestText, ProgressAndInputFailureNameTheNoteSession)
{
    EXPECT_EQ(prepareProgressText(false, AIProvider::gemini),
        "Preparing questions from your brief and notes with Gemini…");
    EXPECT_EQ(prepareProgressText(true, AIProvider::gemini),
        "Ending your note session (your notes are saved), then preparing questions from your "
        "brief and notes with Gemini…");
    EXPECT_EQ(prepareInputFailureText(false, true),
        "the brief and notes are too large for one request. Shorten them, then suggest again.");
    EXPECT_EQ(
        prepareInputFailureText(false, false), "there is no lead brief or note to prepare from.");
    EXPECT_EQ(prepareInputFailureText(true, false),
        "Your note session was ended (your notes are saved), but there is no lead brief or note "
        "to prepare from.");
    EXPECT_EQ(prepareInputFailureText(true, true),
        "Your note session was ended (your notes are saved), but the brief and notes are too "
        "large for one request. Shorten them, then suggest again.");
}

// A zero left-out count adds no suffix, and a singular count drops the plural "s". With no
// question kept at all, the guidance text replaces the count whatever number was left out.
TEST(PreparationRequestText, ResultsCountQuestionsAndWhatWasLeftOut)
{
    EXPECT_EQ(prepareResultText(1, 0), "1 question ready");
    EXPECT_EQ(prepareResultText(3, 2),
        "3 questions ready · 2 left out because they did not match your brief");
    EXPECT_EQ(prepareResultText(2, 1),
        "2 questions ready · 1 left out because they did not match your brief");
    EXPECT_EQ(prepareResultText(0, 4),
        "No suggested question passed the checks against your brief. Add detail to the brief or "
        "notes, then suggest again.");
}

// The policy confirms rates for the same model the request names; the amount itself comes from
// maxPrepareReservation and is only checked through its rounded text.
TEST(PreparationRequestText, BudgetTextNamesTheSessionLimitAndTheAmount)
{
    UsagePolicy policy;
    policy.inputPerMillion = 3.00;
    policy.outputPerMillion = 15.00;
    policy.ratesConfirmed = true;
    policy.confirmedModelID = "gemini-3.8-flash";
    policy.rateValidUntil = 100.0;
    const std::optional<double> amount
        = maxPrepareReservation(policy, AIProvider::gemini, "gemini-3.8-flash", 1.0);
    EXPECT_EQ(prepareBudgetText(amount),
        "Preparing reserves up to $0.30 (3072 output tokens at your output rate). This "
        "opportunity's session or today's spending limit or request ceiling does not allow it. "
        "Raise it in Settings → Spending limits, then suggest again.");
    // The same policy with 100.0 as the last argument yields no amount, and the text falls back to
    // "its reservation" instead of a dollar figure.
    EXPECT_EQ(prepareBudgetText(
                  maxPrepareReservation(policy, AIProvider::gemini, "gemini-3.8-flash", 100.0)),
        "Preparing reserves up to its reservation (3072 output tokens at your output rate). This "
        "opportunity's session or today's spending limit or request ceiling does not allow it. "
        "Raise it in Settings → Spending limits, then suggest again.");
    // Rounded to the nearest cent, not up.
    EXPECT_TRUE(prepareBudgetText(0.1201).starts_with("Preparing reserves up to $0.12 ("));
    EXPECT_TRUE(prepareBudgetText(2.996).starts_with("Preparing reserves up to $3.00 ("));
}

TEST(PreparationRequestText, OtherFailuresAndTheLedgerSession)
{
    EXPECT_EQ(prepareContextTooLargeText(AIProvider::anthropic),
        "Your brief and notes are too large for one request with Claude. Shorten them, then "
        "suggest again.");
    EXPECT_EQ(prepareOtherFailureText("The provider answered with HTTP 500."),
        "No questions were added. The provider answered with HTTP 500. Suggest again when you "
        "are ready.");
    EXPECT_EQ(prepareTimedOutText,
        "The request timed out after 30 seconds. Nothing was changed. Suggest again when you are "
        "ready.");
    // The ledger session ID is a fixed prefix, the opportunity ID and the day string joined by
    // hyphens.
    EXPECT_EQ(prepareLedgerSessionID("OPP-1", "2026-12-14"), "prepare-OPP-1-2026-12-14");
}

} // namespace
} // namespace norvail
