/*
 * Tests the `PrepareQuestions` command, which stores a preparation brief on a record. Each test
 * starts from `unpreparedState`, builds a matching brief with `test::briefFor`, and may change one
 * side before sending the command. The tests cover the phases that accept a brief, the name digest
 * check, a brief going stale after a rename, the order in which the gates refuse, and a fit
 * verdict that is accepted only with a profile digest.
 */
#include "core/engine/opportunity_engine.h"
#include "tests/support/engine_harness.h"
#include "tests/support/sample_preparation.h"
#include "tests/support/sample_record.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace norvail {
namespace {

using Kind = EngineError::Kind;

// A stopped record with the preparation notes and no brief yet, and a brief made for it.
OpportunityState unpreparedState()
{
    // The only sources are the preparation notes. `briefFor` lists their keys in the brief.
    return test::stateWithSources(test::preparationNotes());
}

TEST(PrepareQuestions, AMatchingBriefIsStoredOnAStoppedOrActiveRecord)
{
    // Both phases accept the brief. Revisions 3 and 4 are checked afterwards to show that storing
    // a brief raises neither of them.
    for (ProcessingPhase phase : { ProcessingPhase::stopped, ProcessingPhase::active }) {
        OpportunityState state = unpreparedState();
        state.phase = phase;
        state.acceptedRevision = 3;
        state.workingRevision = 4;
        const PrepareBrief brief = test::briefFor(state, test::sampleOpeningQuestions());
        test::EngineHarness harness(state);
        harness.send(commands::PrepareQuestions { brief });
        EXPECT_EQ(harness.state().prepareBrief, brief);
        EXPECT_EQ(harness.state().acceptedRevision, 3);
        EXPECT_EQ(harness.state().workingRevision, 4);
    }
}

TEST(PrepareQuestions, TheNameDigestIsTheDigestOfCompanyLineFeedTitle)
{
    struct Case {
        const char* company;
        const char* title;
        const char* digest;
    };
    // The second digest has a zero top nibble, so it is written with 15 digits.
    const Case cases[]
        = { { "A", "B", "faedb119a11518b0" }, { "Acme", "Pilot 10", "9c0ddc1cd583d40" } };
    // The brief is built with no questions, and its digest is replaced by the expected value. The
    // brief is stored only if the engine computes the same digest from this company and title.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        OpportunityState state = unpreparedState();
        state.company = c.company;
        state.title = c.title;
        PrepareBrief brief = test::briefFor(state, {});
        brief.nameDigest = c.digest;
        test::EngineHarness harness(state);
        harness.send(commands::PrepareQuestions { brief });
        EXPECT_EQ(harness.state().prepareBrief, brief);
    }
}

TEST(PrepareQuestions, ABriefMadeUnderAnotherNameIsStaleAfterARename)
{
    // The brief is made under the original company. Renaming to "Acme Holdings" with the same
    // title then makes it stale.
    OpportunityState state = unpreparedState();
    const PrepareBrief brief = test::briefFor(state, test::sampleOpeningQuestions());
    test::EngineHarness harness(state);
    harness.send(commands::Rename { "Acme Holdings", state.title });
    test::expectRefused(harness.engine, commands::PrepareQuestions { brief }, Kind::staleProposal);
}

// Every case breaks one thing in a brief that would otherwise be accepted. The two-change cases
// fix the order of the checks: a paused phase with no source keys gives `unauthorized`, not
// `staleProposal`, and a wrong digest with a blank watch-for gives `staleProposal`, not
// `invalidSource`.
TEST(PrepareQuestions, GatesInTheirOrder)
{
    struct Case {
        const char* name;
        std::function<void(OpportunityState&, PrepareBrief&)> change;
        Kind kind;
    };
    const Case cases[] = {
        { "demo", [](auto& s, auto&) { s.isDemo = true; }, Kind::unauthorized },
        { "another opportunity", [](auto&, auto& b) { b.opportunityID = "OPP-2"; },
            Kind::unauthorized },
        { "paused", [](auto& s, auto&) { s.phase = ProcessingPhase::paused; }, Kind::unauthorized },
        { "finalizing", [](auto& s, auto&) { s.phase = ProcessingPhase::finalizing; },
            Kind::unauthorized },
        { "phase before sources",
            [](auto& s, auto& b) {
                s.phase = ProcessingPhase::paused;
                b.sourceKeys.clear();
            },
            Kind::unauthorized },
        { "no source keys",
            [](auto& s, auto& b) {
                // With no sources and no keys, the brief is stale rather than empty and accepted.
                s.sources = {};
                b.sourceKeys.clear();
            },
            Kind::staleProposal },
        { "a note added since",
            [](auto& s, auto&) { s.sources.push_back(test::noteSource("NOTE-3", "Later note.")); },
            Kind::staleProposal },
        { "keys in another order",
            [](auto&, auto& b) {
                // The same keys in swapped order are stale, so key order counts. `at` needs at
                // least two keys here.
                b.sourceKeys = { b.sourceKeys.at(1), b.sourceKeys.at(0) };
            },
            Kind::staleProposal },
        { "another title", [](auto& s, auto&) { s.title = "Invoice intake pilot"; },
            Kind::staleProposal },
        { "sources before content",
            [](auto&, auto& b) {
                b.nameDigest = "0";
                b.watchFor = { "" };
            },
            Kind::staleProposal },
        { "six questions",
            [](auto&, auto& b) {
                // Four questions are added to the sample set, which the case name counts as six in
                // all; the brief is refused as `invalidSource`.
                for (int i = 0; i < 4; ++i)
                    b.questions.push_back(test::openingQuestion("X" + std::to_string(i),
                        Checkpoint::workflow, "How do invoices arrive?", "The workflow"));
            },
            Kind::invalidSource },
        { "question that is not one",
            [](auto&, auto& b) { b.questions[0].text = "Tell me how invoices reach the ledger."; },
            Kind::invalidSource },
        { "question citing no preparation source",
            [](auto&, auto& b) { b.questions[1].refs = { test::ref("LINE-1", 1, "forty") }; },
            Kind::invalidSource },
        { "watch-for with a number not in the notes",
            [](auto&, auto& b) { b.watchFor = { "A budget of 5000" }; }, Kind::invalidSource },
        { "blank watch-for", [](auto&, auto& b) { b.watchFor = { "  " }; }, Kind::invalidSource },
        { "a fit without a profile",
            [](auto&, auto& b) {
                // A fit verdict with no profile digest is refused. The test below sets a digest
                // and is accepted.
                b.likelyFit = LikelyFit { FitVerdict::strong, "Document automation" };
            },
            Kind::invalidSource },
    };
    // A fresh state and brief for each case, so one case's change cannot affect the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpportunityState state = unpreparedState();
        PrepareBrief brief = test::briefFor(state, test::sampleOpeningQuestions());
        c.change(state, brief);
        test::EngineHarness harness(state);
        test::expectRefused(harness.engine, commands::PrepareQuestions { brief }, c.kind);
    }
}

TEST(PrepareQuestions, AFitIsJudgedAsMadeWithAProfileWhenTheBriefSaysSo)
{
    OpportunityState state = unpreparedState();
    PrepareBrief brief = test::briefFor(state, test::sampleOpeningQuestions());
    brief.likelyFit
        = LikelyFit { FitVerdict::partial, "Invoice reading fits, ledger coding does not" };
    // With a profile digest set, the same kind of fit is stored unchanged.
    brief.profileDigest = "abc";
    test::EngineHarness harness(state);
    harness.send(commands::PrepareQuestions { brief });
    EXPECT_EQ(harness.state().prepareBrief, brief);
}

} // namespace
} // namespace norvail
