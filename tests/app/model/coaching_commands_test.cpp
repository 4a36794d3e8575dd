/*
 * Checks the coaching commands against a loaded AppModel, each test building its own fixture.
 * Corrections to a source apply only to the opportunity and revision they were read from. Cue
 * actions keep or replace the cue. sendThenRefresh asks for a new cue as its CueRefresh policy
 * says, and quiet coaching toggles. fixture.run drives a command's task to its end and returns its
 * result, and failures surface through model().error(), which takeError reads and clears.
 */
#include "app/model/app_model.h"
#include "app/model/coaching_commands.h"
#include "core/review/latest_sources.h"
#include "tests/support/qt/app_model_fixture.h"
#include "tests/support/qt/qt_test_registry.h"

#include <QTest>

namespace norvail {

using test::AppModelFixture;

namespace {

// The loaded model with a lead open that holds one note.
struct CommandsHarness {
    AppModelFixture fixture;

    CommandsHarness()
    {
        // Loading comes first so there is a model state to add the lead to; the note text is set
        // before addNote, which records it as the lead's one source.
        fixture.load();
        fixture.run(model().createOpportunity("Acme", "Intake", Language::english));
        model().setNoteText("They answer every request by hand.");
        fixture.run(model().addNote());
    }
    AppModel& model() { return fixture.model(); }
    // With the single note added in the constructor, the first of the latest sources is that note,
    // and after a correction it is its newest revision.
    [[nodiscard]] Source note() { return latestSources(*model().state()).front(); }
    [[nodiscard]] std::string takeError()
    {
        // Returns an empty string when no alert is set, and clears any alert so the next check
        // starts from none.
        std::string error = model().error().value_or("");
        model().setError(std::nullopt);
        return error;
    }
};

} // namespace

class CoachingCommandsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aCorrectionIsSentOnlyForTheSourceAsItWasShown();
    void cueActionsAskForTheNextCueUnlessTheyKeepIt();
    void theCueIsAskedAgainOnlyAsTheCommandSays();
    void quietSwitchesBackAndForth();
};

void CoachingCommandsTest::aCorrectionIsSentOnlyForTheSourceAsItWasShown()
{
    CommandsHarness h;
    const Source shown = h.note();
    const std::string opportunityID = h.model().state()->id;
    using Outcome = CoachingCommands::SourceCorrection;
    constexpr std::string_view changed
        = "This source changed while you were editing. Reopen it before correcting.";

    // The same source id in another opportunity is not this one.
    const std::shared_ptr<const OpportunityState> before = h.model().state();
    QCOMPARE(h.fixture.run(
                 CoachingCommands::correctSource(h.model(), "another", shown, "By hand, mostly.")),
        Outcome::stale);
    QCOMPARE(h.takeError(), std::string(changed));
    QCOMPARE(h.model().state(), before);

    QCOMPARE(h.fixture.run(CoachingCommands::correctSource(
                 h.model(), opportunityID, shown, "By hand, mostly.")),
        Outcome::applied);
    QCOMPARE(h.note().text, std::string("By hand, mostly."));
    // An applied correction raises the revision by exactly one, so the copy held in shown now
    // names an older revision.
    QCOMPARE(h.note().revision, shown.revision + 1);
    QVERIFY(h.takeError().empty());

    // The revision it was read from is no longer the newest.
    QCOMPARE(h.fixture.run(
                 CoachingCommands::correctSource(h.model(), opportunityID, shown, "Never mind.")),
        Outcome::stale);
    // A revision mismatch gives the same text as a wrong opportunity, and the corrected text
    // stays.
    QCOMPARE(h.takeError(), std::string(changed));
    QCOMPARE(h.note().text, std::string("By hand, mostly."));

    // A text the record refuses is a refusal with the record's alert.
    QCOMPARE(h.fixture.run(CoachingCommands::correctSource(h.model(), opportunityID, h.note(), "")),
        Outcome::refused);
    // Only the prefix is fixed; the rest is the record's own alert.
    QVERIFY(h.takeError().starts_with("Change not applied: "));
}

void CoachingCommandsTest::cueActionsAskForTheNextCueUnlessTheyKeepIt()
{
    AppModelFixture fixture;
    fixture.load();
    AppModel& model = fixture.model();
    fixture.run(model.begin());
    // begin() opens the demo, which shows a cue; this check guards each dereference of cue below.
    QVERIFY(model.state()->cue);
    const std::string first = model.state()->cue->id;

    // Pinning keeps the cue on screen; a cue replaced since it was drawn takes no action.
    fixture.run(CoachingCommands::actOnCue(model, first, CueLifecycle::pinned));
    QVERIFY(model.state()->cue);
    QCOMPARE(model.state()->cue->id, first);
    QCOMPARE(model.state()->cue->lifecycle, CueLifecycle::pinned);
    const std::shared_ptr<const OpportunityState> pinned = model.state();
    // An id that matches no cue on screen leaves the pinned state object untouched.
    fixture.run(CoachingCommands::actOnCue(model, "replaced", CueLifecycle::dismissed));
    QCOMPARE(model.state(), pinned);

    // Dismissing it brings the next one.
    fixture.run(CoachingCommands::actOnCue(model, first, CueLifecycle::dismissed));
    QVERIFY(model.state()->cue);
    QVERIFY(model.state()->cue->id != first);
    QCOMPARE(model.state()->cue->lifecycle, CueLifecycle::displayed);
    QVERIFY(!model.error());
}

void CoachingCommandsTest::theCueIsAskedAgainOnlyAsTheCommandSays()
{
    // The demo, started, shows a cue; a dismissed cue stays dismissed until the cue is asked for
    // again, so whether a command asked shows in the state.
    const struct {
        const char* name;
        Command command;
        CoachingCommands::CueRefresh refresh;
        bool applied;
        bool asked;
    } cases[] = {
        { "applied", commands::Rename { "Demo", "Renamed" },
            CoachingCommands::CueRefresh::whenApplied, true, true },
        { "refused", commands::Rename { "", "" }, CoachingCommands::CueRefresh::whenApplied, false,
            false },
        { "refused, asked anyway", commands::Rename { "", "" },
            CoachingCommands::CueRefresh::always, false, true },
    };
    // Each case gets a fresh fixture, so a cue dismissed in one case cannot carry into the next.
    for (const auto& c : cases) {
        AppModelFixture fixture;
        fixture.load();
        AppModel& model = fixture.model();
        fixture.run(model.begin());
        QVERIFY2(model.state()->cue, c.name);
        const std::string shown = model.state()->cue->id;
        // Dismissing through model.send asks for no new cue, so only sendThenRefresh can bring
        // one.
        fixture.run(model.send(commands::CueAction { shown, CueLifecycle::dismissed }));
        QVERIFY2(model.state()->cue->lifecycle == CueLifecycle::dismissed, c.name);

        const bool applied
            = fixture.run(CoachingCommands::sendThenRefresh(model, c.command, c.refresh));
        QVERIFY2(applied == c.applied, c.name);
        QVERIFY2(model.state()->cue, c.name);
        // A changed cue id shows the cue was asked for; a refused Rename under whenApplied leaves
        // the dismissed cue in place.
        const bool asked = model.state()->cue->id != shown;
        QVERIFY2(asked == c.asked, c.name);
    }
}

void CoachingCommandsTest::quietSwitchesBackAndForth()
{
    CommandsHarness h;
    // Quiet coaching starts off, so two toggles bring it back to where it began.
    QVERIFY(!h.model().state()->quietCoaching);
    h.fixture.run(CoachingCommands::toggleQuiet(h.model()));
    QVERIFY(h.model().state()->quietCoaching);
    h.fixture.run(CoachingCommands::toggleQuiet(h.model()));
    QVERIFY(!h.model().state()->quietCoaching);
}

} // namespace norvail

NORVAIL_QT_TEST(norvail::CoachingCommandsTest);
#include "coaching_commands_test.moc"
