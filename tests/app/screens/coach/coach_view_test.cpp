/*
 * Tests the coach screen widgets: CoachView in its full and compact layouts, LeadNotesView,
 * StageStrip, CoverageRow and the "Why this?" Disclosure. Each test builds a Coached harness,
 * which is a real AppModel over a fake live-call factory. It drives the harness by sending model
 * commands or clicking child buttons found by object name, then settles the fixture's pending
 * work. It then checks headlines, button texts, "symbol" properties, cue lifecycle and the cues
 * recorded as displayed. Cue expiry is tested by advancing the fixture's scheduler and reading its
 * wall clock, so a deadline can be passed by an exact amount.
 */
#include "app/design/disclosure.h"
#include "app/design/palette.h"
#include "app/design/tinted_label.h"
#include "app/model/app_model.h"
#include "app/screens/coach/coach_view.h"
#include "app/screens/coach/coverage_row.h"
#include "app/screens/coach/lead_notes_view.h"
#include "app/screens/coach/stage_strip.h"
#include "tests/app/screens/live/fake_live_call_controller.h"
#include "tests/support/qt/app_model_fixture.h"
#include "tests/support/qt/qt_test_registry.h"
#include "tests/support/sample_call.h"
#include "tests/support/sample_record.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QTextDocument>
#include <QtTest>

namespace norvail {

namespace {

// The real model over fakes, its controllers under the test's hand.
struct Coached {
    // Declaration order matters here, because members are built in that order. The factory must
    // exist before the fixture takes its address, and model is bound to the fixture's model in the
    // constructor.
    test::FakeLiveFactory factory;
    test::AppModelFixture fixture { &factory };
    AppModel& model;

    Coached()
        : model(fixture.model())
    {
        // Loading in the constructor means every test starts from a loaded model.
        fixture.load();
    }

    // A real opportunity whose manual session is coaching.
    void openCoachedOpportunity()
    {
        fixture.run(model.createOpportunity("Acme", "Claims intake", Language::english));
        fixture.run(model.begin());
        // Later checks read cue() without a test of their own, so this guards that begin really
        // produced a cue.
        QVERIFY(model.state()->cue.has_value());
    }

    // A real opportunity whose call is under way, with no notes from the coach yet.
    void openCallInProgress()
    {
        fixture.run(model.createOpportunity("Acme", "Claims intake", Language::english));
        CallSession session = test::callSession("CALL");
        session.noticeConfirmed = true;
        QVERIFY(fixture.run(model.send(commands::BeginCall { ProcessingMode::manual, session })));
        // The model must treat this session as the current call for the notes placeholders and
        // analysis to apply to it.
        QCOMPARE(model.derived().currentCallSessionID(), std::optional<std::string>("CALL"));
        QVERIFY(!model.derived().latestCallNotes());
    }

    // Dereferences the optional cue without a check; call it only while a cue exists.
    [[nodiscard]] const Cue& cue() const { return *model.state()->cue; }

    // Seconds left until the current cue expires.
    [[nodiscard]] double secondsLeft() { return cue().expiresAt - fixture.wallClock().now(); }
};

// qFatal aborts the whole run instead of returning null. A renamed button therefore stops every
// test here instead of crashing later on a null pointer.
QPushButton* button(QWidget& view, const char* name)
{
    auto* found = view.findChild<QPushButton*>(QString::fromLatin1(name));
    if (found == nullptr)
        qFatal("no button %s", name);
    return found;
}

// Builds notes with facts "Fact 0".."Fact N-1", which carry no sources, and gap questions
// "Question 0".."Question M-1". Only the counts matter to the limit checks.
CallNotes notesWith(std::size_t facts, std::size_t questions)
{
    CallNotes notes;
    for (std::size_t index = 0; index < facts; ++index)
        notes.leadProfile.push_back({ "Fact " + std::to_string(index), {} });
    for (std::size_t index = 0; index < questions; ++index)
        notes.gaps.push_back("Question " + std::to_string(index));
    return notes;
}

// The colour of the most opaque pixel of a button's icon.
QColor iconColor(const QPushButton& target)
{
    // The icon is drawn at 14x14 to read its colour as the button shows it.
    const QImage image = target.icon().pixmap(QSize(14, 14)).toImage();
    // Starting from a fully transparent colour means any visible pixel replaces it. On equal alpha
    // the first pixel found row by row is kept.
    QColor best(Qt::transparent);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y).alpha() > best.alpha())
                best = image.pixelColor(x, y);
    return best;
}

// Allows up to 2 per channel and ignores alpha. For example (10,20,30) is near (12,18,30), but
// (13,20,30) is not.
bool near(const QColor& one, const QColor& other)
{
    return std::abs(one.red() - other.red()) <= 2 && std::abs(one.green() - other.green()) <= 2
        && std::abs(one.blue() - other.blue()) <= 2;
}

// Collects the text of every label with this object name under root, at any depth, in the order
// findChildren returns them.
QStringList texts(const QWidget& root, const char* name)
{
    QStringList result;
    for (const QLabel* label : root.findChildren<QLabel*>(QString::fromLatin1(name)))
        result.append(label->text());
    return result;
}

} // namespace

class CoachViewTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void headlineFollowsPhaseQuietAndPause();
    void bothFormsShowTheSameCueAndCopyTakesTheQuestionAlone();
    void pinKeepsTheCueAndUnpinReturnsItToDisplayed();
    void askedOnACueReplacedMeanwhileRaisesNoAlert();
    void anExpiredCueIsRetractedOnceAndAReplacedOneIsLeftAlone();
    void displayIsRecordedOncePerNewlyVisibleCue();
    void compactCallButtonsFollowTheCall();
    void leadNotesCutListsToTheLimitAndShowQuotesAsText();
    void leadNotesPlaceholdersFollowTheCallAndTheProvider();
    void leadNotesFollowAProfileSavedDuringTheCall();
    void iconsAreRedrawnOnlyWhenTheirLookChanges();
    void stripAndCoverageOfANewOpportunity();
    void whyThisIsASmallAccentLinkThatOpensBelowIt();
};

void CoachViewTest::headlineFollowsPhaseQuietAndPause()
{
    Coached coached;
    // No session is running yet, so the view shows its demo introduction instead of a cue.
    CoachView view(coached.model, CoachLayout::full);
    view.show();
    QCOMPARE(view.headline(), QStringLiteral("A better question starts with listening."));
    QCOMPARE(view.detail(),
        QStringLiteral("Play or step through the fictional call to see coaching, corrections and "
                       "review in action."));
    QCOMPARE(view.findChild<QLabel*>("coach.mode")->text(), QStringLiteral("Demo / Replay"));
    QCOMPARE(view.findChild<QLabel*>("coach.mode")->parentWidget()->property("symbol").toString(),
        QStringLiteral("play.rectangle"));
    // The icon-only buttons are named by their help text.
    for (const char* name : { "coach.pin", "coach.copy" }) {
        QVERIFY2(!button(view, name)->toolTip().isEmpty(), name);
        // Icon-only buttons have no text, so the accessible name must equal the tooltip for them
        // to be named at all.
        QCOMPARE(button(view, name)->accessibleName(), button(view, name)->toolTip());
    }
    QCOMPARE(button(view, "coach.askNow")->text(), QStringLiteral("Ask now"));

    // Ask now with no session begins one and shows its first cue.
    button(view, "coach.askNow")->click();
    // The click only starts the model's work; settling lets the session begin before phase and
    // headline are read.
    coached.fixture.settle();
    QVERIFY(coached.model.state()->phase == ProcessingPhase::active);
    QCOMPARE(view.headline(), QString::fromStdString(coached.cue().text));
    QVERIFY(button(view, "coach.asked")->isVisibleTo(&view));
    QVERIFY(!button(view, "coach.askNow")->isVisibleTo(&view));
    QCOMPARE(view.findChild<QLabel*>("coach.phase")->text(), QStringLiteral("Active"));

    button(view, "coach.quiet")->click();
    coached.fixture.settle();
    QVERIFY(coached.model.state()->quietCoaching);
    QCOMPARE(view.headline(), QStringLiteral("Space to listen."));
    QCOMPARE(button(view, "coach.quiet")->text(), QStringLiteral("Coaching quiet"));
    QCOMPARE(button(view, "coach.quiet")->property("symbol").toString(),
        QStringLiteral("bell.slash.fill"));
    // A second click turns quiet coaching back off, so the pause that follows starts from normal
    // coaching.
    button(view, "coach.quiet")->click();
    coached.fixture.settle();
    QVERIFY(!coached.model.state()->quietCoaching);

    QVERIFY(coached.fixture.run(coached.model.send(commands::Pause {})));
    QCOMPARE(view.headline(), QStringLiteral("Off the record."));
    // While paused, the same button is relabelled and resumes instead of asking, as the click
    // below shows.
    QCOMPARE(button(view, "coach.askNow")->text(), QStringLiteral("Resume coaching"));
    QVERIFY(!button(view, "coach.quietAskNow")->isVisibleTo(&view));
    button(view, "coach.askNow")->click();
    coached.fixture.settle();
    QVERIFY(coached.model.state()->phase == ProcessingPhase::active);
    QVERIFY(!coached.model.error());
}

void CoachViewTest::bothFormsShowTheSameCueAndCopyTakesTheQuestionAlone()
{
    Coached coached;
    // The session begins before either view is built, so both views open on the same existing cue.
    coached.fixture.run(coached.model.begin());
    CoachView full(coached.model, CoachLayout::full);
    CoachView compact(coached.model, CoachLayout::compact);
    full.show();
    compact.show();
    QVERIFY(!coached.cue().why.empty());
    QCOMPARE(full.headline(), QString::fromStdString(coached.cue().text));
    QCOMPARE(compact.headline(), full.headline());
    QCOMPARE(compact.shownCueID(), full.shownCueID());

    // The clipboard is primed with other text, so a copy that writes nothing cannot pass.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    button(compact, "coach.copy")->click();
    // Only the question text is copied, not its non-empty reason. Copying also leaves the cue's
    // lifecycle at displayed.
    QCOMPARE(QGuiApplication::clipboard()->text(), QString::fromStdString(coached.cue().text));
    QCOMPARE(coached.cue().lifecycle, CueLifecycle::displayed);
}

void CoachViewTest::pinKeepsTheCueAndUnpinReturnsItToDisplayed()
{
    Coached coached;
    coached.fixture.run(coached.model.begin());
    CoachView view(coached.model, CoachLayout::compact);
    view.show();
    const std::string id = coached.cue().id;
    QCOMPARE(button(view, "coach.pin")->toolTip(), QStringLiteral("Pin"));

    button(view, "coach.pin")->click();
    coached.fixture.settle();
    QCOMPARE(coached.cue().id, id);
    QCOMPARE(coached.cue().lifecycle, CueLifecycle::pinned);
    QCOMPARE(button(view, "coach.pin")->toolTip(), QStringLiteral("Unpin"));
    QCOMPARE(button(view, "coach.pin")->property("symbol").toString(), QStringLiteral("pin.fill"));

    // Unpinning keeps the same cue ID, returning that cue to displayed instead of fetching a new
    // one.
    button(view, "coach.pin")->click();
    coached.fixture.settle();
    QCOMPARE(coached.cue().id, id);
    QCOMPARE(coached.cue().lifecycle, CueLifecycle::displayed);
    QCOMPARE(button(view, "coach.pin")->toolTip(), QStringLiteral("Pin"));

    // Asked moves the cue on and asks for the next one.
    button(view, "coach.asked")->click();
    coached.fixture.settle();
    QVERIFY(view.shownCueID() != std::optional(id));
    QVERIFY(!coached.model.error());
}

void CoachViewTest::askedOnACueReplacedMeanwhileRaisesNoAlert()
{
    Coached coached;
    coached.fixture.run(coached.model.begin());
    CoachView view(coached.model, CoachLayout::full);
    view.show();
    const std::string shown = coached.cue().id;

    // Ask now is queued first: its new cue replaces the shown one before Asked is applied.
    launch(coached.model.refreshCue(std::nullopt, CueRequest::asked));
    button(view, "coach.asked")->click();
    // Until settle runs, the view still shows the cue it had when Asked was clicked.
    QCOMPARE(view.shownCueID(), std::optional(shown));
    coached.fixture.settle();

    QVERIFY(coached.cue().id != shown);
    QCOMPARE(coached.cue().lifecycle, CueLifecycle::displayed);
    // Asked on the replaced cue must leave no error, and the new cue stays displayed.
    QCOMPARE(coached.model.error(), std::optional<std::string>());
    QCOMPARE(view.shownCueID(), std::optional(coached.cue().id));
}

void CoachViewTest::anExpiredCueIsRetractedOnceAndAReplacedOneIsLeftAlone()
{
    {
        Coached coached;
        coached.fixture.run(coached.model.begin());
        CoachView view(coached.model, CoachLayout::full);
        // Expired while no coach was shown.
        coached.fixture.scheduler().advance(coached.secondsLeft() + 1);
        view.show();
        // On first showing, the expired cue yields this neutral headline until the retraction is
        // applied.
        QCOMPARE(view.headline(), QStringLiteral("Let the conversation unfold."));
        // Advancing by zero runs tasks that are already due, such as the retraction the view
        // scheduled when shown.
        coached.fixture.scheduler().advance(0);
        coached.fixture.settle();
        QCOMPARE(coached.cue().lifecycle, CueLifecycle::retracted);
        QCOMPARE(view.headline(), QStringLiteral("A moment to reassess."));
        int changes = 0;
        // Counts model changes after the retraction. None may follow in the next 60 seconds, so
        // the cue is retracted only once.
        connect(&coached.model, &AppModel::stateChanged, &view, [&changes] { ++changes; });
        coached.fixture.scheduler().advance(60);
        coached.fixture.settle();
        QCOMPARE(changes, 0);
    }
    {
        Coached coached;
        coached.fixture.run(coached.model.begin());
        CoachView view(coached.model, CoachLayout::compact);
        view.show();
        const std::string first = coached.cue().id;
        const double left = coached.secondsLeft();
        // If left is 30, this moves 15 seconds in. The new cue must then have more than 16 seconds
        // left.
        coached.fixture.scheduler().advance(left / 2);
        coached.fixture.run(coached.model.refreshCue(std::nullopt, CueRequest::asked));
        const std::string second = coached.cue().id;
        QVERIFY(second != first);
        QVERIFY(coached.secondsLeft() > left / 2 + 1);
        // The first cue's deadline passes: the cue that replaced it stays.
        coached.fixture.scheduler().advance(left / 2 + 0.5);
        coached.fixture.settle();
        QCOMPARE(coached.cue().id, second);
        QCOMPARE(coached.cue().lifecycle, CueLifecycle::displayed);
        // Its own deadline retracts it.
        coached.fixture.scheduler().advance(coached.secondsLeft() + 0.5);
        coached.fixture.settle();
        QCOMPARE(coached.cue().lifecycle, CueLifecycle::retracted);
    }
    {
        // Hidden, the coach leaves an expiring cue alone.
        Coached coached;
        coached.fixture.run(coached.model.begin());
        CoachView view(coached.model, CoachLayout::compact);
        view.show();
        view.hide();
        // With the only view hidden, the deadline passes and the cue is still displayed.
        coached.fixture.scheduler().advance(coached.secondsLeft() + 1);
        coached.fixture.settle();
        QCOMPARE(coached.cue().lifecycle, CueLifecycle::displayed);
    }
}

void CoachViewTest::displayIsRecordedOncePerNewlyVisibleCue()
{
    Coached coached;
    coached.openCoachedOpportunity();
    // The fake live call is marked engaged and running before the view is shown.
    coached.factory.live->isEngaged = true;
    coached.factory.live->isRunning = true;
    std::vector<std::string>& displayed = coached.factory.diagnostics->displayed;
    CoachView view(coached.model, CoachLayout::compact);
    // Building the view records nothing; only showing it does.
    QVERIFY(displayed.empty());

    view.show();
    const std::string first = coached.cue().id;
    QCOMPARE(displayed, std::vector<std::string> { first });
    // Republishing the live state with the same cue on screen must not record it again.
    coached.factory.live->publish();
    QCOMPARE(displayed.size(), std::size_t(1));

    coached.fixture.run(coached.model.refreshCue(std::nullopt, CueRequest::asked));
    const std::string second = coached.cue().id;
    QCOMPARE(displayed, (std::vector<std::string> { first, second }));

    // A change to no cue records nothing; a cue still visible when the coach is shown again is
    // recorded again.
    QVERIFY(coached.fixture.run(coached.model.send(commands::Pause {})));
    QCOMPARE(displayed.size(), std::size_t(2));
    QVERIFY(coached.fixture.run(coached.model.send(commands::Resume {})));
    QCOMPARE(displayed.size(), std::size_t(2));
    coached.fixture.run(coached.model.refreshCue(std::nullopt, CueRequest::automatic));
    QCOMPARE(displayed.size(), std::size_t(3));
    QCOMPARE(displayed.back(), coached.cue().id);
    view.hide();
    // Hiding and showing again records the still-visible cue a second time, making four records in
    // all.
    view.show();
    QCOMPARE(displayed.size(), std::size_t(4));
    QCOMPARE(displayed.back(), coached.cue().id);
}

void CoachViewTest::compactCallButtonsFollowTheCall()
{
    Coached coached;
    test::ScriptedLiveCall& live = *coached.factory.live;
    CoachView compact(coached.model, CoachLayout::compact);
    compact.show();
    QWidget* toggle = button(compact, "coach.callToggle");
    // With no call engaged, the compact form hides its call toggle.
    QVERIFY(!toggle->isVisibleTo(&compact));

    live.isEngaged = true;
    live.isEnding = true;
    live.publish();
    QVERIFY(toggle->isVisibleTo(&compact));
    // While the call is ending, the toggle offers a pause and End call is disabled.
    QCOMPARE(button(compact, "coach.callToggle")->text(), QStringLiteral("Off-record pause"));
    QVERIFY(toggle->isEnabled());
    QVERIFY(!button(compact, "coach.endCall")->isEnabled());
    QCOMPARE(compact.findChild<QLabel*>("coach.mode")->text(), QStringLiteral("Demo / Replay"));
    // "Open workspace": its text first, then the arrow at the far end.
    QPushButton* open = button(compact, "coach.openWorkspace");
    QCOMPARE(open->accessibleName(), QStringLiteral("Open workspace"));
    QLabel* openArrow = nullptr;
    for (QLabel* part : open->findChildren<QLabel*>())
        if (part->property("symbol").toString() == QStringLiteral("arrow.up.right"))
            openArrow = part;
    QVERIFY(openArrow != nullptr && !openArrow->pixmap().isNull());
    // The arrow must reach within 2 pixels of the button's right edge.
    QVERIFY(openArrow->geometry().right() >= open->width() - 2);

    live.isEnding = false;
    live.isPaused = true;
    live.isPreparing = true;
    live.publish();
    QCOMPARE(button(compact, "coach.callToggle")->text(), QStringLiteral("Resume call"));
    // While the call is preparing the toggle stays disabled; it is enabled again once preparing
    // ends.
    QVERIFY(!toggle->isEnabled());
    live.isPreparing = false;
    live.publish();
    QVERIFY(toggle->isEnabled());
    button(compact, "coach.callToggle")->click();
    coached.fixture.settle();
    // The paused call's toggle resumes it, so the fake counts one resume.
    QCOMPARE(live.resumes, 1);
    button(compact, "coach.endCall")->click();
    coached.fixture.settle();
    QCOMPARE(live.ends, 1);

    // The full form has no call buttons.
    CoachView full(coached.model, CoachLayout::full);
    QVERIFY(full.findChild<QPushButton*>("coach.callToggle") == nullptr);
}

void CoachViewTest::leadNotesCutListsToTheLimitAndShowQuotesAsText()
{
    // With a limit of 3 and 5 facts, 3 lines show and the rest read "+2 more" (5 - 3). With the
    // second argument true, the help asks for more conversation.
    const LeadNotesView limited(notesWith(5, 0), true, 3);
    QCOMPARE(limited.findChildren<QWidget*>("notes.line").size(), 3);
    QCOMPARE(texts(limited, "notes.more"), QStringList { "+2 more in the workspace" });
    QCOMPARE(texts(limited, "notes.help"),
        QStringList { "Not enough said yet to compare their needs with your expertise." });

    // With no limit every fact shows and there is no "more" label. With the second argument false,
    // the help points to Settings.
    const LeadNotesView whole(notesWith(5, 0), false, std::nullopt);
    QCOMPARE(whole.findChildren<QWidget*>("notes.line").size(), 5);
    QVERIFY(texts(whole, "notes.more").isEmpty());
    QCOMPARE(texts(whole, "notes.help"),
        QStringList { "Add your expertise in Settings to see whether you can help." });

    const LeadNotesView none(notesWith(0, 4), true, 0);
    QCOMPARE(none.findChildren<QWidget*>("notes.line").size(), 0);
    // Questions count against the limit too: a limit of 0 with 4 questions gives "+4 more".
    QCOMPARE(texts(none, "notes.more"), QStringList { "+4 more in the workspace" });

    CallNotes marked;
    marked.leadProfile.push_back({ "<b>refunds</b> by hand",
        { SourceRef { "S1", 1, "<b>refunds</b>" }, SourceRef { "S2", 1, "" } } });
    marked.gaps.push_back("Who approves refunds?");
    const LeadNotesView view(marked, true, std::nullopt);
    const QList<QWidget*> lines = view.findChildren<QWidget*>("notes.line");
    QCOMPARE(lines.size(), 2);
    QTextDocument help;
    // The tooltip is rich text, so it is parsed here. The plain result must still contain the
    // literal tags, which means the quote was escaped. The empty quote adds nothing.
    help.setHtml(lines[0]->toolTip());
    QCOMPARE(help.toPlainText(), QStringLiteral("Based on: \u201C<b>refunds</b>\u201D"));
    const QLabel* text = lines[0]->findChildren<QLabel*>().last();
    QCOMPARE(text->text(), QStringLiteral("<b>refunds</b> by hand"));
    QCOMPARE(text->textFormat(), Qt::PlainText);
    // Open questions carry no help and the question-mark mark.
    QVERIFY(lines[1]->toolTip().isEmpty());
    QVERIFY(lines[1]->findChild<QLabel*>("notes.mark.questionmark.circle") != nullptr);
}

void CoachViewTest::leadNotesPlaceholdersFollowTheCallAndTheProvider()
{
    Coached coached;
    AppModel& model = coached.fixture.model();
    // The demo before any call: no notes and no call, so no notes section.
    {
        CoachView view(model, CoachLayout::full);
        view.show();
        // Before any call there are no notes, so the whole notes section is hidden.
        QVERIFY(!view.findChild<QWidget*>("coach.notes")->isVisibleTo(&view));
    }

    coached.openCallInProgress();
    test::ScriptedLiveCall& live = *coached.factory.live;
    CoachView full(model, CoachLayout::full);
    CoachView compact(model, CoachLayout::compact);
    full.show();
    compact.show();
    const auto both = [&](const QString& expected) {
        // A replaced placeholder is deleted by the event loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (const CoachView* view : { &full, &compact }) {
            QVERIFY(view->findChild<QWidget*>("coach.notes")->isVisibleTo(view));
            const QList<QLabel*> shown = view->findChildren<QLabel*>("coach.notesPlaceholder");
            QCOMPARE(shown.size(), 1);
            QCOMPARE(shown.front()->text(), expected);
            QCOMPARE(shown.front()->textFormat(), Qt::PlainText);
        }
    };

    // A call under way that the controller is not running yet (or a cloud one): notes come
    // with the first call plan.
    both(QStringLiteral("Notes appear after the first call plan."));

    // A local-only call: the notes need the selected provider's coaching (the provider cannot
    // change during a call).
    for (const auto& [provider, name] : { std::pair(AIProvider::anthropic, "Claude"),
             std::pair(AIProvider::gemini, "Gemini"), std::pair(AIProvider::openAI, "OpenAI") }) {
        // The provider is changed only while the call is disengaged, then the call is engaged
        // again as local-only. The placeholder must then name that provider.
        live.isEngaged = false;
        live.publish();
        model.setProvider(provider);
        live.isEngaged = true;
        live.cloud = false;
        live.publish();
        both(QStringLiteral("Lead notes need %1 coaching for this call.").arg(name));
    }

    live.cloud = true;
    live.publish();
    both(QStringLiteral("Notes appear after the first call plan."));
    // The call is still current in the model after the fake disengages, so the generic placeholder
    // stays.
    live.isEngaged = false;
    live.publish();
    both(QStringLiteral("Notes appear after the first call plan."));
}

void CoachViewTest::leadNotesFollowAProfileSavedDuringTheCall()
{
    Coached coached;
    AppModel& model = coached.model;
    coached.openCallInProgress();
    // The first analysis of the call brings notes that say nothing about fit yet.
    AnalysisResult result = test::analysisFitting(*model.state());
    CallPlan plan;
    plan.id = "PLAN";
    // The plan takes the result's generation so the model accepts it as part of this analysis.
    plan.generation = result.generation;
    plan.gaps = { "Who approves refunds?" };
    result.notesPlan = plan;
    QVERIFY(coached.fixture.run(model.send(commands::Analysis { result })));
    QVERIFY(model.derived().latestCallNotes().has_value());

    CoachView full(model, CoachLayout::full);
    CoachView compact(model, CoachLayout::compact);
    full.show();
    compact.show();
    const auto help = [](const CoachView& view) {
        // A replaced notes view is deleted by the event loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return texts(view, "notes.help");
    };
    for (const CoachView* view : { &full, &compact })
        QCOMPARE(help(*view),
            QStringList { "Add your expertise in Settings to see whether you can help." });

    // Saved from Settings while the call goes on: both forms say so at once.
    QVERIFY(model.saveConsultantProfile("I build support tooling for finance teams."));
    for (const CoachView* view : { &full, &compact })
        QCOMPARE(help(*view),
            QStringList { "Not enough said yet to compare their needs with your expertise." });
}

void CoachViewTest::iconsAreRedrawnOnlyWhenTheirLookChanges()
{
    Coached coached;
    coached.fixture.run(coached.model.begin());
    CoachView view(coached.model, CoachLayout::full);
    view.show();
    StageStrip strip(coached.model);
    strip.show();
    QPushButton* copy = button(view, "coach.copy");
    QPushButton* quiet = button(view, "coach.quiet");
    const Palette light(ColorScheme::light);
    QVERIFY(near(iconColor(*copy), light.ink()));
    // Icon cache keys show whether an icon was redrawn: a key that is unchanged means the same
    // pixmap.
    const qint64 copyIcon = copy->icon().cacheKey();
    const qint64 quietIcon = quiet->icon().cacheKey();

    // Quiet coaching changes the bell, not the copy icon.
    quiet->click();
    coached.fixture.settle();
    QVERIFY(coached.model.state()->quietCoaching);
    QCOMPARE(quiet->property("symbol").toString(), QStringLiteral("bell.slash.fill"));
    QVERIFY(quiet->icon().cacheKey() != quietIcon);
    QCOMPARE(copy->icon().cacheKey(), copyIcon);

    // The other scheme redraws every icon and the phase dot in its colours.
    applyScheme(ColorScheme::dark);
    const Palette dark(ColorScheme::dark);
    // The new palette reaches the widgets through the event loop.
    QCoreApplication::processEvents();
    QVERIFY(copy->icon().cacheKey() != copyIcon);
    QVERIFY(near(iconColor(*copy), dark.ink()));
    // In quiet mode the bell is drawn in the secondary colour, not ink.
    QVERIFY(near(iconColor(*quiet), dark.secondary()));
    QCOMPARE(view.findChild<QLabel*>("coach.phase")->palette().color(QPalette::WindowText),
        dark.secondary());
    const QLabel* dot = nullptr;
    // The phase dot is found by its dotColor property, not by name; if several match, the last one
    // found is kept.
    for (const QLabel* label : view.findChildren<QLabel*>())
        if (label->property("dotColor").isValid())
            dot = label;
    QVERIFY(dot != nullptr);
    QCOMPARE(dot->property("dotColor").value<QColor>(), dark.green());
    QCOMPARE(strip.findChild<QLabel*>("stage.status")->palette().color(QPalette::WindowText),
        dark.secondary());
    applyScheme(ColorScheme::light);
    QCoreApplication::processEvents();
    QVERIFY(near(iconColor(*copy), light.ink()));
    QCOMPARE(dot->property("dotColor").value<QColor>(), light.green());
}

void CoachViewTest::whyThisIsASmallAccentLinkThatOpensBelowIt()
{
    Coached coached;
    coached.openCoachedOpportunity();
    CoachView compact(coached.model, CoachLayout::compact);
    compact.show();
    auto* why = compact.findChild<Disclosure*>(QStringLiteral("coach.why"));
    QVERIFY(why != nullptr && why->isVisible());
    QCOMPARE(why->title(), QStringLiteral("Why this?"));
    auto* title = why->toggle()->findChild<TintedLabel*>();
    // The link title is small and normal weight, and tinted blue from the view's own palette.
    QCOMPARE(title->font().pixelSize(), 12);
    QCOMPARE(title->font().weight(), QFont::Normal);
    QCOMPARE(title->textColor(), Palette::of(compact).blue());
    // Drawn so, not only set so: inside the button the label once took the button's text colour.
    // Its strokes are told from the grey background by their hue.
    const QImage drawn = title->grab().toImage();
    int bluePixels = 0;
    for (int y = 0; y < drawn.height(); ++y) {
        for (int x = 0; x < drawn.width(); ++x) {
            const QColor pixel = drawn.pixelColor(x, y);
            // Grey background pixels have nearly equal channels. Only blue strokes make blue
            // exceed red by more than 100.
            bluePixels += pixel.blue() - pixel.red() > 100 ? 1 : 0;
        }
    }
    QVERIFY(bluePixels > 0);
    QCOMPARE(why->toggle()->chevron().tint(), Tint::blue);
    // Opened, the reason sits 8 below the title's button (which holds the room of its focus
    // ring round the title).
    QTest::mouseClick(why->toggle(), Qt::LeftButton);
    auto* reason = compact.findChild<QLabel*>(QStringLiteral("coach.whyText"));
    QTRY_VERIFY(reason->isVisible());
    QCoreApplication::sendPostedEvents();
    // geometry().bottom() is inclusive, so 1 is subtracted to measure from the first row below the
    // toggle to the top of the reason.
    const int gap = reason->mapTo(why, QPoint(0, 0)).y() - why->toggle()->geometry().bottom() - 1;
    QCOMPARE(gap, 8);
}

void CoachViewTest::stripAndCoverageOfANewOpportunity()
{
    Coached coached;
    coached.fixture.run(coached.model.createOpportunity("Acme", "Claims", Language::english));
    StageStrip strip(coached.model);
    // A new opportunity starts at the lead stage with one bar filled and nothing to review.
    QCOMPARE(strip.statusText(), QStringLiteral("Lead \u00B7 Explore the interest"));
    QCOMPARE(strip.filledBars(), 1);
    QVERIFY(!strip.statusNeedsReview());
    for (Checkpoint checkpoint : { Checkpoint::workflow, Checkpoint::commitment }) {
        // Both checkpoints start uncovered, shown as "Missing" with a dotted circle.
        const CoverageRow row(coached.model, checkpoint);
        QCOMPARE(row.word(), QStringLiteral("Missing"));
        QCOMPARE(row.markName(), QStringLiteral("circle.dotted"));
    }
}

} // namespace norvail

NORVAIL_QT_TEST(norvail::CoachViewTest);
#include "coach_view_test.moc"
