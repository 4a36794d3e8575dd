/*
 * Drives the after-call page as a user would: each test builds an app model fixture with scripted
 * controllers, gives it an opportunity (new, demo or a hand-built state), shows AfterCallView,
 * then clicks, types and sends commands, and checks widget texts, visibility, focus and the
 * model's stored state. Commands run asynchronously through the fixture's executor, so tests call
 * settle() (or step the executor) before reading the results. ScriptedDrafts stands in for the
 * draft controller so a test can set its status and offer and then publish the change.
 * FailingWrites makes store writes fail for a scope to reach the refusal paths. quotesState,
 * recommendedState and draftState build fixed scenarios whose counts the assertions depend on.
 */
#include "app/design/app_type.h"
#include "app/design/labeled_field.h"
#include "app/design/page_canvas.h"
#include "app/design/palette.h"
#include "app/design/status_pill.h"
#include "app/design/tinted_label.h"
#include "app/model/export_operations.h"
#include "app/screens/after_call/after_call_view.h"
#include "app/screens/after_call/export_review_view.h"
#include "app/screens/after_call/quotes_section.h"
#include "app/screens/after_call/recommendations_section.h"
#include "app/screens/after_call/record_draft_section.h"
#include "core/clock/continuous_clock.h"
#include "core/record/insights.h"
#include "tests/app/screens/screen_test_support.h"
#include "tests/support/qt/fake_provider_transport.h"
#include "tests/support/qt/qt_test_registry.h"
#include "tests/support/sample_draft_call.h"
#include "tests/support/temporary_folder.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <csignal>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>

namespace norvail {

namespace {

using test::claim;
using test::proposal;
using test::ref;
using test::speechSource;

// Fills only the opportunity, session and provider of a draft scope. Tests assign the result to
// ScriptedDrafts::last, and the page compares it against the open opportunity to decide whether to
// show the status.
DraftScope scopeOf(
    std::string opportunityID, std::string sessionID, AIProvider provider = AIProvider::gemini)
{
    DraftScope scope;
    scope.opportunityID = std::move(opportunityID);
    scope.sessionID = std::move(sessionID);
    scope.provider = provider;
    return scope;
}

// A draft controller whose observable state a test writes.
class ScriptedDrafts final : public IdleDraftController {
public:
    // Tests set these fields directly and then call publish(); nothing else changes them except
    // retry() and start().
    std::optional<std::string> statusText;
    bool hasFailed = false;
    bool isBusy = false;
    std::optional<DraftScope> last;
    DraftOffer offered = DraftOffer::none;
    int retries = 0;
    std::vector<DraftScope> started;

    std::optional<std::int64_t> leftOut;

    // Emits changed so the page reads the controller again; without it the field edits above stay
    // unseen.
    void publish() { Q_EMIT changed(); }
    [[nodiscard]] std::optional<std::int64_t> readyLeftOut() const override { return leftOut; }
    [[nodiscard]] bool busy() const override { return isBusy; }
    [[nodiscard]] std::optional<std::string> status() const override { return statusText; }
    [[nodiscard]] bool failed() const override { return hasFailed; }
    [[nodiscard]] std::optional<DraftScope> lastScope() const override { return last; }
    // Hands back the scripted offer only when the caller says the controller is idle; otherwise
    // there is no offer at all.
    [[nodiscard]] DraftOffer offer(const OpportunityState&, bool idle) const override
    {
        return idle ? offered : DraftOffer::none;
    }
    [[nodiscard]] DraftScope manualScope(const AppModelServices& model, const AnalysisController&,
        const std::string& sessionID) const override
    {
        // Builds the scope from the model's current provider settings, so a setting changed while
        // the confirm sheet is open gives a different scope; aChangedManualScopeIsRefusedOnConfirm
        // relies on this. Its three allowed IDs match the "up to 3 finalized transcript lines"
        // that the confirm sheet reports.
        return DraftScope { .opportunityID = model.state()->id,
            .sessionID = sessionID,
            .allowedIDs = { "L1", "L2", "Y1" },
            .provider = model.provider(),
            .model = model.providerModel(),
            .workspaceID = model.providerWorkspaceID(),
            .consultantProfile = {} };
    }
    // Counts retries instead of drafting, so a test can tell whether the page retried at once or
    // asked first.
    void retry(AppModelServices&, AnalysisController&) override { ++retries; }
    // Records each started scope; the length of started is how many drafts the page really began.
    void start(DraftScope scope, AppModelServices&, AnalysisController&) override
    {
        started.push_back(std::move(scope));
    }
};

// Keeps raw pointers to the controllers it hands out; the model owns them through unique_ptr, so
// the pointers stay valid only while the fixture lives.
class PageFactory final : public IdleControllerFactory {
public:
    test::SwitchableLiveCall* live = nullptr;
    ScriptedDrafts* drafts = nullptr;
    // The real draft controller over `analysis` instead of the scripted one.
    bool cloudDrafts = false;

    std::unique_ptr<LiveCallController> makeLiveCall() override
    {
        // live is set only when the model asks for a live call controller; tests read it
        // afterwards through page.factory.live.
        auto made = std::make_unique<test::SwitchableLiveCall>();
        live = made.get();
        return made;
    }
    std::unique_ptr<DraftController> makeDrafts() override
    {
        if (cloudDrafts)
            return IdleControllerFactory::makeDrafts();
        auto made = std::make_unique<ScriptedDrafts>();
        drafts = made.get();
        return made;
    }
};

// A continuous clock that stands still.
class StillClock final : public ContinuousClock {
public:
    // Always the same reading, so nothing timed against this clock moves during a test.
    [[nodiscard]] double now() const override { return 5'000.0; }
};

// Member order matters. factory, clock and transport are declared before fixture, so they are
// built first and destroyed last; the fixture receives &factory and the analysis environment
// points at clock and transport. view comes last, so it is destroyed before the model it shows.
struct ShownAfterCall {
    PageFactory factory;
    StillClock clock;
    test::FakeProviderTransport transport;
    test::AppModelFixture fixture { &factory };
    std::unique_ptr<AfterCallView> view;

    // With `cloudDrafts`, the model drafts through the real draft and analysis controllers, over
    // a provider transport that nothing answers.
    explicit ShownAfterCall(std::optional<OpportunityState> state = std::nullopt, bool demo = false,
        bool cloudDrafts = false)
    {
        // The factory is configured before load() and before any command runs, so the real draft
        // controller sees this environment.
        if (cloudDrafts) {
            factory.cloudDrafts = true;
            factory.analysis = AnalysisEnvironment { .settings = &fixture.settings(),
                .keys = &fixture.keys(),
                .secretsExecutor = &fixture.executor(),
                .ledgerExecutor = &fixture.executor(),
                .scheduler = &fixture.scheduler(),
                .wallClock = &fixture.wallClock(),
                .continuousClock = &clock,
                .captureClock = &fixture.captureClock(),
                .ids = &fixture.ids(),
                .transport = &transport,
                .sessions = {} };
        }
        // Gives the page an opportunity in one of three ways: demo data, a restored copy of the
        // given state, or a new English opportunity.
        fixture.load();
        if (demo)
            fixture.run(model().switchToDemo());
        else if (state)
            fixture.run(model().restoreCopy(std::move(*state)));
        else
            fixture.run(model().createOpportunity("Acme", "Invoice intake", Language::english));
        // The workspace page is set before the view is built, so the view starts on the after-call
        // page.
        model().setPage(WorkspacePage::afterCall);
        view = std::make_unique<AfterCallView>(model());
        view->show();
    }
    AppModel& model() { return fixture.model(); }
    template <typename T = QWidget> T* find(const QString& name) const
    {
        // Warns instead of failing, so a missing name shows in the log. Callers that dereference
        // the result crash there, while tests that expect a widget to be gone compare the result
        // with nullptr.
        T* found = view->findChild<T*>(name);
        if (found == nullptr)
            qWarning("no child %s", qPrintable(name));
        return found;
    }
    template <typename T = QWidget> T* find(const char* name) const
    {
        return find<T>(QString::fromUtf8(name));
    }
    QString text(const char* name) const { return find<QLabel>(name)->text(); }
    // isVisibleTo(view) tells whether the widget would show inside the view, independent of
    // whether the view's window is on screen.
    bool shown(const char* name) const { return find(name)->isVisibleTo(view.get()); }
    void click(QAbstractButton* button) { QTest::mouseClick(button, Qt::LeftButton); }
    void click(const char* name) { click(find<QAbstractButton>(name)); }
    // No error reads as an empty string, so QCOMPARE against QString() asserts that there is none.
    QString error() { return QString::fromStdString(model().error().value_or(std::string {})); }
    // Runs the command to completion through the fixture and returns its result; the tests wrap it
    // in QVERIFY.
    bool send(Command command) { return fixture.run(model().send(std::move(command))); }
};

Claim said(std::string id, Checkpoint checkpoint, std::string text, SourceRef cited)
{
    // Overwrites the text that the claim helper set, keeping its id, checkpoint and single
    // citation.
    Claim made = claim(std::move(id), checkpoint, { std::move(cited) });
    made.text = std::move(text);
    return made;
}

// Lead lines S1 and S3, the consultant's S2. Confirmed: A1 (contested by P3) and A2. Waiting:
// P1 (the lead's words), P2 (the consultant's, about pain) and the contest P3.
OpportunityState quotesState()
{
    // Three lines at 1.0, 2.0 and 3.0; only S2 is the consultant's.
    OpportunityState state = test::sampleOpportunity({
        speechSource("S1", "We lose hours every week on invoices", "CALL", 1.0),
        speechSource("S2", "So it takes you hours", "CALL", 2.0, Speaker::consultant),
        speechSource("S3", "Dana owns the process", "CALL", 3.0),
    });
    // The two confirmed claims cite S1 and S3, so a correction to S2 touches no confirmed claim.
    state.accepted
        = { said("A1", Checkpoint::pain, "Invoices cost hours", ref("S1", 1, "lose hours")),
              said("A2", Checkpoint::ownership, "Dana owns it", ref("S3", 1, "Dana owns")) };
    // P1 adds from the lead's S1, P2 adds from the consultant's S2, and P3 contests A1. P3 also
    // quotes the lead but is a contest, so "Confirm all from the lead" counts only P1, giving (1).
    // P2 is the pending pain quote that the hypothesis card shows.
    state.proposals = {
        proposal("P1", ProposalOperation::add,
            said("C1", Checkpoint::workflow, "Weekly invoice run",
                ref("S1", 1, "every week on invoices"))),
        proposal("P2", ProposalOperation::add,
            said("C2", Checkpoint::pain, "It takes hours", ref("S2", 1, "takes you hours"))),
        proposal("P3", ProposalOperation::contest,
            said("C3", Checkpoint::pain, "Hours are lost", ref("S1", 1, "We lose hours")), "A1"),
    };
    return state;
}

// The quotes state with one current recommendation, R1, resting on `cited`.
OpportunityState recommendedState(SourceRef cited)
{
    OpportunityState state = quotesState();
    Recommendation recommendation;
    recommendation.id = "R1";
    recommendation.title = "Invoice triage";
    recommendation.approach = "Sort invoices";
    recommendation.humanReview = "Dana checks";
    recommendation.valueHypothesis = "Fewer hours";
    recommendation.validation = "Ten invoices";
    recommendation.refs = { std::move(cited) };
    // The bundle is stamped with the state's own id, generation and working revision, so R1 reads
    // as current and the stale notice stays hidden.
    InsightBundle bundle;
    bundle.opportunityID = state.id;
    bundle.generation = state.generation;
    bundle.workingRevision = state.workingRevision;
    bundle.recommendations = { recommendation };
    state.insights = bundle;
    return state;
}

// A drafted call with three items resting on the lead's lines, a question and a proposed step.
OpportunityState draftState()
{
    // Three lead lines at 10, 20 and 30, then one consultant line at 40.
    OpportunityState state = test::draftableState({
        test::leadLine("L1", "Ana Ruiz runs support and owns the rollout", 10),
        test::leadLine("L2", "We will send ten tickets on Friday", 20),
        test::leadLine("L3", "The reviewer is Marc from quality", 30),
        test::consultantLine("Y1", "Could we look at the queue?", 40),
    });
    RecordDraft draft;
    draft.id = "D1";
    draft.opportunityID = state.id;
    draft.sessionID = test::draftCallID;
    draft.sourceKeys = { "L1@1", "L2@1", "L3@1", "Y1@1" };
    const auto item
        = [](std::string id, DraftField field, std::string text, std::vector<SourceRef> refs) {
              DraftItem made;
              made.id = std::move(id);
              made.field = field;
              made.text = std::move(text);
              made.refs = std::move(refs);
              return made;
          };
    // Five items. I1 to I3 cite the lead's lines, while I4 and I5 cite the consultant's Y1, so
    // "Approve all from the lead" starts at (3). The items fall into four groups: People, Next
    // steps, Success criteria & validation, and Open questions.
    DraftItem person = item(
        "I1", DraftField::person, "Head of support", { ref("L1", 1, "Ana Ruiz runs support") });
    person.person = DraftPerson { "Ana Ruiz", "Head of support" };
    DraftItem step = item("I2", DraftField::nextStep, "Send ten tickets",
        { ref("L2", 1, "send ten tickets on Friday") });
    // A scheduled step with an owner and a time; the row shows these as "Owner: Ana · When: Friday
    // · Scheduled".
    step.nextStep = DraftNextStep { "Send ten tickets", "Ana", Agreement::scheduled, "Friday" };
    DraftItem reviewer = item(
        "I3", DraftField::reviewer, "Marc from quality", { ref("L3", 1, "Marc from quality") });
    DraftItem question = item("I4", DraftField::openQuestion, "Who approves the budget?",
        { ref("Y1", 1, "look at the queue") });
    DraftItem proposed = item(
        "I5", DraftField::nextStep, "Look at the queue", { ref("Y1", 1, "look at the queue") });
    // A proposed step with no owner or time shows only "Proposed".
    proposed.nextStep = DraftNextStep { "Look at the queue", "", Agreement::proposed, "" };
    draft.items = { person, step, reviewer, question, proposed };
    state.recordDraft = draft;
    return state;
}

std::string readFile(const std::filesystem::path& path)
{
    // Binary mode and rdbuf() return the bytes exactly as written, so a leftover tail of the old
    // content would show in the comparison.
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// Answers the save panel only after a change reached the open opportunity, as when the
// consultant leaves the panel open while the store applies a command.
class ChangingDialogs final : public FileDialogs {
public:
    AppModel* model = nullptr;
    std::filesystem::path answer;
    // The open and folder panels answer with an empty choice, as if cancelled.
    QCoro::Task<FileChoice> chooseOpenFile(QString, FileKinds) override { co_return {}; }
    QCoro::Task<FileChoice> chooseFolder(QString) override { co_return {}; }
    // Sends a rename and waits for it to finish before answering, so the opportunity changes
    // between the panel opening and the file being chosen. model must be set before the save panel
    // is requested.
    QCoro::Task<FileChoice> chooseSaveFile(QString, QString, QStringList, QString) override
    {
        auto sending = model->send(commands::Rename { "Acme Labs", "Invoice intake" });
        co_await sending;
        co_return FileChoice { .path = answer };
    }
};

// Writes fail while this lives: files may not grow past their size.
class FailingWrites {
public:
    // Ignoring SIGXFSZ means a write past the limit returns an error instead of killing the
    // process, as POSIX specifies. Only the soft limit drops to 1 byte and the hard limit is kept,
    // so the destructor can raise it back. The limit is process-wide and covers every thread while
    // this object lives.
    FailingWrites()
    {
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_saved);
        rlimit tight = m_saved;
        tight.rlim_cur = 1;
        setrlimit(RLIMIT_FSIZE, &tight);
    }
    // Restores the saved limits; copying is deleted so this happens exactly once.
    ~FailingWrites() { setrlimit(RLIMIT_FSIZE, &m_saved); }
    FailingWrites(const FailingWrites&) = delete;
    FailingWrites& operator=(const FailingWrites&) = delete;

private:
    rlimit m_saved {};
};

} // namespace

class AfterCallPageTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Registers the fonts once, before any case builds a page.
    void initTestCase() { AppType::registerFonts(); }

    void theNineChildrenComeInOrderEachWithItsEmptyText()
    {
        const QStringList order = { "afterCall.heading", "afterCall.callNotes",
            "afterCall.recordDraft", "afterCall.recommendations", "afterCall.focus",
            "afterCall.hypothesis", "afterCall.surfaces", "afterCall.quotes", "afterCall.exports" };
        // Runs the same layout checks for a new opportunity and for the demo.
        for (const bool demo : { false, true }) {
            ShownAfterCall page(std::nullopt, demo);
            QCOMPARE(page.view->objectName(), QStringLiteral("page.afterCall"));
            QStringList children;
            // children() lists direct children in creation order; hidden ones are skipped, so the
            // comparison covers the visible cards in their on-page order.
            for (QObject* child : page.view->children())
                if (auto* widget = qobject_cast<QWidget*>(child); widget && !widget->isHidden())
                    children << widget->objectName();
            QCOMPARE(children, order);
            // The demo pill exists in both modes and always carries its text, but it is visible
            // only in the demo.
            QCOMPARE(page.shown("callNotes.demo"), demo);
            QCOMPARE(
                page.find<StatusPill>("callNotes.demo")->text(), QStringLiteral("Fictional demo"));
            if (demo) {
                QVERIFY(!page.find<QPushButton>("recommendations.update")->isEnabled());
                QCOMPARE(page.text("recommendations.status"),
                    QStringLiteral("Demo advice is fictional. A real opportunity can use your "
                                   "selected provider."));
                QVERIFY(!page.shown("recommendations.scope"));
                // In the demo the rest of the checks do not apply, so this pass ends here.
                continue;
            }
            QCOMPARE(page.text("callNotes.empty"),
                QStringLiteral("No call notes yet. They appear once a call with Gemini coaching "
                               "has produced a plan."));
            QCOMPARE(page.text("draft.empty"),
                QStringLiteral("After a coached call, Norvail drafts people, next steps and "
                               "success criteria here for you to approve."));
            // With no pending pain quote the card asks to uncover a hypothesis instead of testing
            // one; compare aPendingPainQuoteIsTheHypothesisToValidate.
            QVERIFY(page.shown("hypothesis.uncover") && !page.shown("hypothesis.test"));
            // No source: nothing to update from.
            QCOMPARE(page.find<QPushButton>("recommendations.update")->text(),
                QStringLiteral("Update recommendations with Gemini"));
            QVERIFY(!page.find<QPushButton>("recommendations.update")->isEnabled());
            QVERIFY(page.shown("recommendations.scope"));
            QVERIFY(!page.shown("recommendations.stale"));
            // The quotes card starts collapsed; the header opens it before its contents are
            // checked.
            page.click("quotes.header");
            QVERIFY(page.shown("quotes.empty"));
            QVERIFY(!page.shown("quotes.waiting") && !page.shown("quotes.confirmed"));
            QVERIFY(!page.shown("quotes.confirmAllFromLead"));
            // The scope line goes away during a call.
            page.factory.live->setEngaged(true);
            QVERIFY(!page.shown("recommendations.scope"));
        }
    }

    void callNotesWithoutContentDependOnTheProfile()
    {
        // No sources at all, and call notes that carry only a session ID.
        OpportunityState state = test::sampleOpportunity({});
        CallNotes empty;
        empty.sessionID = "CALL";
        state.callNotes = std::vector<CallNotes> { empty };
        ShownAfterCall page(state);
        // No expertise profile yet: the notes view carries its own hint.
        QVERIFY(page.model().latestCallNotes().has_value());
        QVERIFY(page.find("callNotes.notes") != nullptr);
        QVERIFY(!page.shown("callNotes.empty"));
        // Once a profile is saved, the notes widget is removed entirely and the empty text takes
        // its place.
        QVERIFY(page.model().saveConsultantProfile("I build support tooling."));
        QVERIFY(page.find("callNotes.notes") == nullptr);
        QCOMPARE(
            page.text("callNotes.empty"), QStringLiteral("Nothing recorded for this call yet."));
    }

    void aPendingPainQuoteIsTheHypothesisToValidate()
    {
        // P2 is the waiting pain proposal, so its text becomes the evidence shown.
        ShownAfterCall page(quotesState());
        QVERIFY(page.shown("hypothesis.test"));
        QCOMPARE(page.text("hypothesis.evidence"),
            QStringLiteral("Current evidence: \u201cIt takes hours\u201d"));
    }

    void cardRowsAreAsTallAsTheirTextOnThePage()
    {
        // On the workspace's page canvas, as the window shows the page.
        ShownAfterCall page(quotesState());
        // The view is moved onto the same page canvas the window uses, so the layout is measured
        // as it really shows.
        QScrollArea scroll;
        QVBoxLayout* column = makePageCanvas(scroll);
        page.view->setParent(column->parentWidget());
        column->addWidget(page.view.get());
        // The page stays the fixture's to delete.
        const auto giveBack = qScopeGuard([&page] { page.view->setParent(nullptr); });
        scroll.resize(1000, 800);
        scroll.show();
        page.click("quotes.header");
        // Flushes posted layout requests so every geometry below is final.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        // A text given more height than it needs at its width shows the excess as a gap.
        QStringList taller;
        for (const char* card : { "afterCall.hypothesis", "afterCall.quotes" }) {
            for (const QLabel* label : page.find(card)->findChildren<QLabel*>()) {
                // A one-line label may sit in a taller row; a wrapping one fills its own.
                if (!label->isVisibleTo(page.view.get()) || label->text().isEmpty()
                    || !label->wordWrap())
                    continue;
                // heightForWidth at the label's current width is the least height its wrapped text
                // needs; any extra height would show as a gap.
                const int needed = label->heightForWidth(label->width());
                if (label->height() > needed)
                    taller << QStringLiteral("%1 \"%2\": %3 > %4")
                                  .arg(QLatin1String(card), label->text().left(24))
                                  .arg(label->height())
                                  .arg(needed);
            }
        }
        QVERIFY2(taller.isEmpty(), qPrintable(taller.join(QStringLiteral("; "))));
        // The rows of a proposal are 12 apart, those of the hypothesis 16.
        const auto gapsIn = [](const QWidget* holder) {
            QList<int> gaps;
            QList<QRect> rows;
            QLayout* layout = holder->layout();
            for (int index = 0; index < layout->count(); ++index) {
                const QLayoutItem* item = layout->itemAt(index);
                if (!item->isEmpty())
                    rows << item->geometry();
            }
            for (qsizetype index = 1; index < rows.size(); ++index)
                gaps << rows[index].top() - rows[index - 1].bottom() - 1;
            return gaps;
        };
        for (const int gap : gapsIn(page.find("hypothesis.test")))
            QCOMPARE(gap, 16);
        for (const int gap : gapsIn(page.find("proposal.P1")))
            QCOMPARE(gap, 12);
    }

    void quotesConfirmTheLeadsWordsInOneGroupOnce()
    {
        ShownAfterCall page(quotesState());
        page.click("quotes.header");
        // Three waiting proposals (P1, P2 and P3), against the one confirmed count the pill shows.
        QCOMPARE(page.find<StatusPill>("quotes.waiting")->text(), QStringLiteral("3 waiting"));
        QCOMPARE(page.find<StatusPill>("quotes.confirmed")->text(), QStringLiteral("1 confirmed"));
        QCOMPARE(
            page.text("quotes.hint").left(33), QStringLiteral("Confirm all confirms only quotes "));
        auto* all = page.find<QPushButton>("quotes.confirmAllFromLead");
        QCOMPARE(all->text(), QStringLiteral("Confirm all from the lead (1)"));
        const auto before = page.model().state();
        // A second press while the first group is in flight is ignored.
        page.click(all);
        page.click(all);
        page.fixture.settle();
        QCOMPARE(page.error(), QString());
        QVERIFY(page.model().state()->acceptedProposalIDs.contains("P1"));
        // The accepted revision rises by exactly one, which shows the group was applied once
        // despite the two clicks.
        QCOMPARE(page.model().state()->acceptedRevision, before->acceptedRevision + 1);
        QCOMPARE(page.find<StatusPill>("quotes.waiting")->text(), QStringLiteral("2 waiting"));
        QCOMPARE(page.find<StatusPill>("quotes.confirmed")->text(), QStringLiteral("2 confirmed"));
        // After P1, nothing remains to confirm from the lead; either way of showing that is
        // accepted.
        QVERIFY(
            !all->isEnabled() || all->text() == QStringLiteral("Confirm all from the lead (0)"));
    }

    void proposalRowsShowTheirOriginsAndGuardContests()
    {
        ShownAfterCall page(quotesState());
        page.click("quotes.header");
        QWidget* contest = page.find("proposal.P3");
        QVERIFY(contest != nullptr);
        // A contest row cannot be ticked, confirmed or rejected directly, but it can still be
        // classified through its five-action menu, and it shows its conflict note.
        QVERIFY(!contest->findChild<QCheckBox*>("proposal.select")->isEnabled());
        QVERIFY(!contest->findChild<QPushButton*>("proposal.confirm")->isEnabled());
        QVERIFY(!contest->findChild<QPushButton*>("proposal.reject")->isEnabled());
        auto* menu = contest->findChild<QToolButton*>("proposal.classify");
        QVERIFY(menu->isEnabled());
        QCOMPARE(menu->menu()->actions().size(), 5);
        QCOMPARE(menu->text(), QStringLiteral("Said by the lead \u00b7 needs validation"));
        QVERIFY(contest->findChild<QWidget*>("proposal.conflictNote")->isVisibleTo(contest));

        QWidget* consultant = page.find("proposal.P2");
        auto* origin = consultant->findChild<QLabel*>("proposal.origin");
        // The origin of a consultant's quote reads "You" followed by the quoted words, and the
        // tooltip names the source and its revision.
        QCOMPARE(origin->text(), QStringLiteral("You \u00b7 \u201ctakes you hours\u201d"));
        QVERIFY(origin->toolTip().contains(QStringLiteral("Source S2 \u00b7 revision 1")));

        // Ticking twice keeps one entry; the group button counts the ticks.
        auto* tick = consultant->findChild<QCheckBox*>("proposal.select");
        // Ticking, unticking and ticking again leaves exactly one selection entry.
        tick->setChecked(true);
        tick->setChecked(false);
        tick->setChecked(true);
        QCOMPARE(page.find<QuotesToConfirmSection>("afterCall.quotes")->selected().size(),
            std::size_t(1));
        QCOMPARE(page.find<QPushButton>("quotes.confirmSelected")->text(),
            QStringLiteral("Confirm selected (1)"));

        // Reclassifying raises the revision; the selection follows it.
        menu = consultant->findChild<QToolButton*>("proposal.classify");
        // The first classify action marks the quote as the lead's, counting toward Problem. This
        // raises P2 to revision 2, and the ticked selection moves to revision 2 with it, so
        // "Confirm selected" confirms the current revision.
        menu->menu()->actions().at(0)->trigger();
        page.fixture.settle();
        QCOMPARE(page.error(), QString());
        const auto& selected = page.find<QuotesToConfirmSection>("afterCall.quotes")->selected();
        QCOMPARE(selected.size(), std::size_t(1));
        QCOMPARE(selected[0].revision, std::int64_t(2));
        QCOMPARE(page.find("proposal.P2")->findChild<QToolButton*>("proposal.classify")->text(),
            QStringLiteral("Said by the lead \u00b7 counts toward Problem"));
        page.click("quotes.confirmSelected");
        page.fixture.settle();
        QCOMPARE(page.error(), QString());
        QVERIFY(page.model().state()->acceptedProposalIDs.contains("P2"));
        // The selection empties once its proposals are confirmed.
        QVERIFY(page.find<QuotesToConfirmSection>("afterCall.quotes")->selected().empty());
    }

    void aCorrectedLineTakesItsProposalsRowAwayAndKeepsTheOthers()
    {
        ShownAfterCall page(quotesState());
        page.click("quotes.header");
        // QPointer becomes null if the row is deleted, so comparing it afterwards shows whether
        // P1's row was kept or rebuilt.
        const QPointer<QWidget> untouched = page.find("proposal.P1");
        QVERIFY(untouched);

        // A quote no longer stands on the line's latest revision, so its origin cannot go stale
        // on the page: the proposal leaves the queue and its row goes with it.
        QVERIFY(page.send(commands::CorrectSource { "S2", "So it takes you days" }));
        QCOMPARE(page.find<StatusPill>("quotes.waiting")->text(), QStringLiteral("2 waiting"));
        QCOMPARE(page.view->findChild<QWidget*>(QStringLiteral("proposal.P2")), nullptr);
        QCOMPARE(page.find("proposal.P1"), untouched.data());
    }

    void aRowConfirmsTheProposalsCurrentRevisionOnce()
    {
        ShownAfterCall page(quotesState());
        page.click("quotes.header");
        // The proposal moves on behind the row's back.
        QVERIFY(page.send(commands::ReviseProposal { "P1", 1, Attribution::observedRecord, true }));
        // The rebuilt row confirms revision 2, and a second press meanwhile sends nothing more.
        auto* confirm = page.find("proposal.P1")->findChild<QPushButton*>("proposal.confirm");
        // The second click comes before settle(), and the row ignores it while its confirm is
        // pending.
        page.click(confirm);
        page.click(confirm);
        page.fixture.settle();
        QCOMPARE(page.error(), QString());
        QVERIFY(page.model().state()->acceptedProposalIDs.contains("P1"));
    }

    void theConflictSheetSendsTheReasonAsTyped()
    {
        ShownAfterCall page(quotesState());
        page.click("quotes.header");
        page.click(page.find("proposal.P3")->findChild<QPushButton*>("proposal.resolve"));
        auto* section = page.find<QuotesToConfirmSection>("afterCall.quotes");
        ConflictResolutionView* sheet = section->conflictSheet();
        QVERIFY(sheet != nullptr);
        QCOMPARE(sheet->findChild<QLabel*>("conflict.earlier")->text(),
            QStringLiteral("Earlier account: \u201cInvoices cost hours\u201d"));
        auto* save = sheet->findChild<QPushButton*>("conflict.save");
        auto* reason = sheet->findChild<QPlainTextEdit*>("conflict.reason");
        // A reason made only of whitespace keeps Save disabled.
        reason->setPlainText(QStringLiteral("  \n "));
        QVERIFY(!save->isEnabled());

        // Over 2,000 characters: refused, and the sheet keeps the text.
        const QString tooLong(2001, QLatin1Char('x'));
        reason->setPlainText(tooLong);
        QTest::mouseClick(save, Qt::LeftButton);
        page.fixture.settle();
        QVERIFY(page.error().startsWith(QStringLiteral("Change not applied: ")));
        QCOMPARE(section->conflictSheet(), sheet);
        QCOMPARE(reason->toPlainText(), tooLong);
        page.model().setError(std::nullopt);

        // The reason is kept as typed, leading and trailing spaces included: the new source reads
        // "User conflict review:" plus " scope: Q3 ", which gives two spaces after the colon.
        reason->setPlainText(QStringLiteral(" scope: Q3 "));
        // Keeping the original account rejects the contest P3.
        sheet->findChild<QRadioButton*>("conflict.keepOriginal")->setChecked(true);
        QTest::mouseClick(save, Qt::LeftButton);
        QTest::mouseClick(save, Qt::LeftButton);
        page.fixture.settle();
        QCOMPARE(page.error(), QString());
        QVERIFY(page.model().state()->rejectedProposalIDs.contains("P3"));
        const auto& sources = page.model().state()->sources;
        QVERIFY(std::any_of(sources.begin(), sources.end(), [](const Source& source) {
            return source.text == "User conflict review:  scope: Q3 ";
        }));
        // The sheet closes only after the save completes, so the check waits for it.
        QTRY_VERIFY(section->conflictSheet() == nullptr);
    }

    void theRecordDraftGroupsItsItemsAndApprovesFromTheLead()
    {
        ShownAfterCall page(draftState());
        QStringList groups;
        // Each group widget carries its title in the "groupTitle" property; the five items fall
        // into four groups in this order.
        for (QWidget* group : page.view->findChildren<QWidget*>("draft.group"))
            groups << group->property("groupTitle").toString();
        QCOMPARE(groups,
            (QStringList {
                "People", "Next steps", "Success criteria & validation", "Open questions" }));
        QWidget* person = page.find("draftItem.I1");
        QCOMPARE(person->findChild<QLabel*>("draftItem.title")->text(), QStringLiteral("Ana Ruiz"));
        QCOMPARE(page.find("draftItem.I2")->findChild<QLabel*>("draftItem.details")->text(),
            QStringLiteral("Owner: Ana \u00b7 When: Friday \u00b7 Scheduled"));
        QCOMPARE(page.find("draftItem.I5")->findChild<QLabel*>("draftItem.details")->text(),
            QStringLiteral("Proposed"));
        QVERIFY(person->findChild<QWidget*>("draftItem.header")
                    ->toolTip()
                    .contains(QStringLiteral("Ana Ruiz runs support")));
        auto* all = page.find<QPushButton>("draft.approveAll");
        QCOMPARE(all->text(), QStringLiteral("Approve all from the lead (3)"));

        // The second approval fails in the store: the sequence stops there with its message.
        page.click(all);
        // The button switches to its busy text and disables itself at once, before any queued work
        // runs.
        QCOMPARE(all->text(), QStringLiteral("Approving\u2026"));
        QVERIFY(!all->isEnabled());
        const auto approved = [&page](const char* id) {
            const RecordDraft& draft = *page.model().state()->recordDraft;
            return std::any_of(draft.items.begin(), draft.items.end(), [id](const DraftItem& item) {
                return item.id == id && item.status == DraftItemStatus::approved;
            });
        };
        // Steps the executor one task at a time, up to 1000 tasks, until I1 is approved, so the
        // write limit that follows applies from the second approval on.
        for (int step = 0; step < 1000 && !approved("I1"); ++step) {
            page.fixture.executor().runNext();
            QCoreApplication::processEvents();
        }
        QVERIFY(approved("I1"));
        {
            FailingWrites failing;
            page.fixture.settle();
        }
        page.fixture.settle();
        // Neither I2 nor I3 is approved: the sequence stopped at the failed write, showed the
        // model's "not saved" text, and counts the two items still left from the lead.
        QVERIFY(!approved("I2") && !approved("I3"));
        QCOMPARE(
            page.text("draft.approveError"), QString::fromUtf8(AppModel::draftNotSavedText.data()));
        QCOMPARE(all->text(), QStringLiteral("Approve all from the lead (2)"));
        QVERIFY(all->isEnabled());
        QWidget* approvedRow = page.find("draftItem.I1");
        QVERIFY(approvedRow->findChild<QWidget*>("draftItem.approved") != nullptr);
        // "Approved" follows a filled green check mark.
        QCOMPARE(approvedRow->findChild<QLabel*>("draftItem.approvedText")->text(),
            QStringLiteral("Approved"));
        auto* check = approvedRow->findChild<QLabel*>("draftItem.approvedSymbol");
        QCOMPARE(check->property("symbol").toString(), QStringLiteral("checkmark.circle.fill"));
        const QImage drawn = check->pixmap().toImage();
        QVERIFY(!drawn.isNull());
        const QColor green = Palette::of(*check).green();
        // Samples the middle column one pixel below the top edge, on the symbol's rim, which must
        // be exactly the palette's green.
        const QColor rim = drawn.pixelColor(drawn.width() / 2, 1);
        QCOMPARE(rim.rgb(), green.rgb());
        // An approved row has no approve button left.
        QVERIFY(!approvedRow->findChild<QPushButton*>("draftItem.approve"));
    }

    void approveAllLeavesTheConsultantsOwnWordingAlone()
    {
        ShownAfterCall page(draftState());
        // The consultant typed the reviewer themselves on the record page.
        ValidationRecord edited = page.model().state()->validation;
        edited.reviewer = "Luc\u00eda G\u00f3mez";
        QVERIFY(page.send(commands::Validation { edited }));

        QWidget* reviewer = page.find("draftItem.I3");
        QCOMPARE(reviewer->findChild<QLabel*>("draftItem.replaces")->text(),
            QStringLiteral("Replaces your wording: \u201cLuc\u00eda G\u00f3mez\u201d"));
        QVERIFY(page.find("draftItem.I1")->findChild<QLabel*>("draftItem.replaces") == nullptr);
        auto* all = page.find<QPushButton>("draft.approveAll");
        // I3 is held back from approve all because it would replace the consultant's wording, so
        // the count drops from 3 to 2.
        QCOMPARE(all->text(), QStringLiteral("Approve all from the lead (2)"));
        QVERIFY(
            page.text("draft.approveAllNote")
                .endsWith(QStringLiteral(" Items that would replace your own wording stay too.")));

        page.click(all);
        page.fixture.settle();
        QCOMPARE(page.error(), QString());
        const OpportunityState& state = *page.model().state();
        // Approve all left the consultant's reviewer as it was; only I1 and I2 are approved.
        QCOMPARE(QString::fromStdString(state.validation.reviewer),
            QStringLiteral("Luc\u00eda G\u00f3mez"));
        std::map<std::string, DraftItemStatus> statuses;
        for (const DraftItem& item : state.recordDraft->items)
            statuses[item.id] = item.status;
        QCOMPARE(statuses["I1"], DraftItemStatus::approved);
        QCOMPARE(statuses["I2"], DraftItemStatus::approved);
        QCOMPARE(statuses["I3"], DraftItemStatus::pending);
        // Only the held-back item is left from the lead: the button goes, its note stays and
        // says why that item was not approved.
        QVERIFY(!page.shown("draft.approveAll"));
        QVERIFY(page.shown("draft.approveAllNote"));
        QCOMPARE(page.text("draft.approveAllNote"),
            QStringLiteral("Items from the lead that would replace your own wording are not "
                           "approved all at once. Check each one and approve it if the lead's "
                           "words should stand."));

        // Approving the row itself is the consultant's own decision, and replaces the wording.
        page.click(page.find("draftItem.I3")->findChild<QPushButton*>("draftItem.approve"));
        page.fixture.settle();
        QCOMPARE(page.model().state()->validation.reviewer, std::string("Marc from quality"));
        QVERIFY(!page.shown("draft.approveAllNote"));
    }

    void theDraftStatusCountsWhatIsStillToReview()
    {
        ShownAfterCall page(draftState());
        ScriptedDrafts& drafts = *page.factory.drafts;
        drafts.last = scopeOf(page.model().state()->id, test::draftCallID);
        drafts.statusText = "Draft ready \u00b7 5 items to review \u00b7 1 left out because their "
                            "quotes did not check out";
        // One item was left out; the page keeps this number in the status while it rewrites the
        // count of items to review.
        drafts.leftOut = 1;
        drafts.publish();
        QCOMPARE(page.text("draft.status"),
            QStringLiteral("Draft ready \u00b7 5 items to review \u00b7 1 left out because their "
                           "quotes did not check out"));
        page.click(page.find("draftItem.I1")->findChild<QPushButton*>("draftItem.approve"));
        page.fixture.settle();
        page.click(page.find("draftItem.I4")->findChild<QPushButton*>("draftItem.dismiss"));
        page.fixture.settle();
        // Starting from the controller's "5 items to review", approving I1 and dismissing I4
        // leaves 3. The count comes from the draft's items still pending, while the left-out part
        // still comes from readyLeftOut().
        QCOMPARE(page.text("draft.status"),
            QStringLiteral("Draft ready \u00b7 3 items to review \u00b7 1 left out because their "
                           "quotes did not check out"));
        for (const char* id : { "draftItem.I2", "draftItem.I3", "draftItem.I5" }) {
            page.click(page.find(id)->findChild<QPushButton*>("draftItem.approve"));
            page.fixture.settle();
        }
        // With no item left pending, the status reads as reviewed and keeps the left-out note.
        QCOMPARE(page.text("draft.status"),
            QStringLiteral("Draft reviewed \u00b7 1 left out because their quotes did not check "
                           "out"));
        // Any other outcome of the controller reads as it is.
        drafts.leftOut.reset();
        // A failed outcome with no left-out count is shown exactly as the controller's text.
        drafts.statusText = "Drafting stopped before it finished. Nothing was added.";
        drafts.hasFailed = true;
        drafts.publish();
        QCOMPARE(page.text("draft.status"),
            QStringLiteral("Drafting stopped before it finished. Nothing was added."));
    }

    void theKeyboardWalksTheDraftBeforeTheExportsAndMovesOnAfterADecision()
    {
        ShownAfterCall page(draftState());
        // The window must be active before focus and key clicks reach the widgets.
        QApplication::setActiveWindow(page.view.get());
        QVERIFY(QTest::qWaitForWindowActive(page.view.get()));
        const auto approve = [&page](const char* id) {
            return page.find(id)->findChild<QPushButton*>("draftItem.approve");
        };
        approve("draftItem.I1")->setFocus(Qt::TabFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), approve("draftItem.I1"));
        // Approved from the keyboard: the rows are built again and the focus goes on to the next
        // item waiting, in the order shown (People, then Next steps).
        QTest::keyClick(approve("draftItem.I1"), Qt::Key_Space);
        page.fixture.settle();
        QTRY_COMPARE(QApplication::focusWidget(), approve("draftItem.I2"));
        // Dismissed from the keyboard: on to the next one shown.
        QWidget* dismiss = page.find("draftItem.I2")->findChild<QPushButton*>("draftItem.dismiss");
        dismiss->setFocus(Qt::TabFocusReason);
        QTest::keyClick(dismiss, Qt::Key_Space);
        page.fixture.settle();
        // Dismissing I2 moves focus to I5, the next one shown, because I5 is the other item in the
        // Next steps group.
        QTRY_COMPARE(QApplication::focusWidget(), approve("draftItem.I5"));

        // Tab goes through the rebuilt rows as they are shown, and only then to the exports.
        QStringList stops;
        // Tabs through at most 80 stops, recording each draft row whose approve button takes focus
        // and ending at the internal export button. The cap keeps the loop from running forever if
        // focus never reaches the exports.
        for (int step = 0; step < 80; ++step) {
            QWidget* focus = QApplication::focusWidget();
            QVERIFY(focus != nullptr);
            QWidget* row = focus;
            // Walks up from the focused widget to the row named "draftItem.I…" that contains it,
            // if there is one.
            while (row != nullptr && !row->objectName().startsWith(QStringLiteral("draftItem.I")))
                row = row->parentWidget();
            if (row != nullptr && focus->objectName() == QStringLiteral("draftItem.approve"))
                stops << row->objectName();
            if (focus->objectName() == QStringLiteral("exports.internal")) {
                stops << focus->objectName();
                break;
            }
            QTest::keyClick(focus, Qt::Key_Tab);
        }
        QCOMPARE(stops,
            (QStringList { "draftItem.I5", "draftItem.I3", "draftItem.I4", "exports.internal" }));
    }

    void confirmingAQuoteMovesTheFocusToTheNextOne()
    {
        ShownAfterCall page(quotesState());
        auto* section = page.find<QuotesToConfirmSection>("afterCall.quotes");
        // Opens the card directly instead of through the header click.
        section->setExpanded(true);
        QApplication::setActiveWindow(page.view.get());
        QVERIFY(QTest::qWaitForWindowActive(page.view.get()));
        auto* first = page.find("proposal.P1")->findChild<QPushButton*>("proposal.confirm");
        first->setFocus(Qt::TabFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), first);
        QTest::keyClick(first, Qt::Key_Space);
        page.fixture.settle();
        // Two claims were confirmed before; P1 adds a third.
        QVERIFY(page.model().state()->accepted.size() == 3);
        QTRY_COMPARE(QApplication::focusWidget(),
            page.find("proposal.P2")->findChild<QPushButton*>("proposal.confirm"));
    }

    void aDraftRowShowsItsRefusalAndEditsAreBounded()
    {
        ShownAfterCall page(draftState());
        // Starts with no error, so the problem label checked below can only come from this
        // approval.
        page.model().setError(std::nullopt);
        auto* approve = page.find("draftItem.I3")->findChild<QPushButton*>("draftItem.approve");
        {
            FailingWrites failing;
            // The busy text shows at once; the write fails only when settle() runs the queued work
            // inside the scope.
            page.click(approve);
            QCOMPARE(approve->text(), QStringLiteral("Approving\u2026"));
            page.fixture.settle();
        }
        page.fixture.settle();
        QWidget* row = page.find("draftItem.I3");
        // The failure shows on the row itself, and the button returns to "Approve" for another
        // try.
        QCOMPARE(row->findChild<QLabel*>("draftItem.problem")->text(),
            QString::fromUtf8(AppModel::draftNotSavedText.data()));
        QCOMPARE(
            row->findChild<QPushButton*>("draftItem.approve")->text(), QStringLiteral("Approve"));
        page.model().setError(std::nullopt);

        page.click(row->findChild<QPushButton*>("draftItem.edit"));
        auto* section = page.find<RecordDraftSection>("afterCall.recordDraft");
        DraftItemEditView* sheet = section->editSheet();
        QVERIFY(sheet != nullptr);
        QCOMPARE(sheet->findChild<QLabel*>("draftEdit.title")->text(),
            QStringLiteral("Edit before saving."));
        auto* text = sheet->findChild<QPlainTextEdit*>("draftEdit.text");
        auto* save = sheet->findChild<QPushButton*>("draftEdit.save");
        QCOMPARE(text->toPlainText(), QStringLiteral("Marc from quality"));
        // 2,001 plain characters are over the limit and disable Save.
        text->setPlainText(QString(2001, QLatin1Char('a')));
        QVERIFY(!save->isEnabled());
        QString combining;
        // 2,000 pairs of "e" plus a combining accent are 4,000 QChars, yet Save stays enabled, so
        // the 2,000 limit is not counted in UTF-16 units.
        for (int i = 0; i < 2000; ++i)
            combining += QStringLiteral("e\u0301");
        text->setPlainText(combining);
        QVERIFY(save->isEnabled());
        text->setPlainText(QStringLiteral("Marc, quality lead"));
        QTest::mouseClick(save, Qt::LeftButton);
        page.fixture.settle();
        QTRY_VERIFY(section->editSheet() == nullptr);
        // Saving the edit writes the edited reviewer and approves I3 in the same step.
        QCOMPARE(page.model().state()->validation.reviewer, std::string("Marc, quality lead"));
        QVERIFY(page.find("draftItem.I3")->findChild<QWidget*>("draftItem.approved") != nullptr);
    }

    void theDraftOfferConfirmsBeforeDrafting()
    {
        OpportunityState state = draftState();
        // Index 3 is I4, the open question; marking it dismissed gives the draft a decided item.
        state.recordDraft->items[3].status = DraftItemStatus::dismissed;
        ShownAfterCall page(state);
        QCOMPARE(page.text("draft.dismissed"), QStringLiteral("1 dismissed"));
        ScriptedDrafts& drafts = *page.factory.drafts;
        drafts.offered = DraftOffer::manual;
        drafts.publish();
        QVERIFY(page.shown("draft.manual") && !page.shown("draft.retry"));
        page.click("draft.manual");
        auto* section = page.find<RecordDraftSection>("afterCall.recordDraft");
        DraftConfirmView* sheet = section->confirmSheet();
        QVERIFY(sheet != nullptr);
        // The confirm sheet carries an ID for the offer it came from; the retry sheet below has a
        // different one.
        QCOMPARE(sheet->property("confirmationID").toString(), QStringLiteral("CALL-1#manual"));
        QCOMPARE(sheet->findChild<QLabel*>("draftConfirm.title")->text(),
            QStringLiteral("Draft this call?"));
        QVERIFY(sheet->findChild<QLabel*>("draftConfirm.sends")
                    ->text()
                    .startsWith(QStringLiteral("Sends up to 3 finalized transcript lines")));
        // No confirmed rates: nothing can be sent.
        QVERIFY(!sheet->findChild<QPushButton*>("draftConfirm.confirm")->isEnabled());
        // The draft already has decided items, so the sheet warns that drafting again replaces
        // them.
        QVERIFY(sheet->findChild<QWidget*>("draftConfirm.replaces")->isVisibleTo(sheet));

        // A status of another opportunity's draft is not shown; this one's is.
        drafts.last = scopeOf("ELSEWHERE", "X");
        drafts.statusText = "Draft ready \u00b7 1 item to review";
        drafts.publish();
        QVERIFY(!page.shown("draft.statusRow"));
        drafts.last = scopeOf(page.model().state()->id, test::draftCallID, AIProvider::anthropic);
        drafts.offered = DraftOffer::retry;
        drafts.publish();
        QVERIFY(page.shown("draft.statusRow"));
        // The retry button names the provider of the last scope, Claude for Anthropic.
        QCOMPARE(page.find<QPushButton>("draft.retry")->text(),
            QStringLiteral("Draft again with Claude"));
        // Decided items: the retry asks first, and replaces the manual sheet.
        page.click("draft.retry");
        QVERIFY(section->confirmSheet() != nullptr);
        QCOMPARE(section->confirmSheet()->property("confirmationID").toString(),
            QStringLiteral("CALL-1#retry"));
        // With decided items present, the retry opens a confirm sheet instead of retrying, so the
        // retry count stays at zero.
        QCOMPARE(drafts.retries, 0);
        section->confirmSheet()->reject();

        // Without decided items it drafts at once.
        ShownAfterCall fresh(draftState());
        fresh.factory.drafts->offered = DraftOffer::retry;
        fresh.factory.drafts->last = scopeOf(fresh.model().state()->id, "CALL-1");
        fresh.factory.drafts->publish();
        fresh.click("draft.retry");
        QCOMPARE(fresh.factory.drafts->retries, 1);
        QVERIFY(fresh.find<RecordDraftSection>("afterCall.recordDraft")->confirmSheet() == nullptr);
    }

    void aFailedDraftRequestOffersRetryWithoutAStateChange()
    {
        OpportunityState state = draftState();
        state.recordDraft.reset();
        // Uses the real draft and analysis controllers over a transport that nothing answers, and
        // starts with no record draft.
        ShownAfterCall page(state, false, true);
        QVERIFY(page.shown("draft.manual") && !page.shown("draft.retry"));
        QVERIFY(!page.shown("draft.statusRow"));
        const std::shared_ptr<const OpportunityState> before = page.model().state();
        const std::optional<DraftScope> scope = page.model().manualDraftScope();
        QVERIFY(scope.has_value());

        // Without confirmed rates the request ends failed before anything is sent: only the draft
        // controller changed, and the card follows it.
        page.model().draftThisCall(*scope);
        page.fixture.settle();
        // The same shared state pointer afterwards shows that the opportunity's state was not
        // replaced at all.
        QCOMPARE(page.model().state(), before);
        QCOMPARE(page.error(), QString());
        const DraftController& drafts = page.model().drafts();
        // Only the draft controller changed: it failed, is no longer busy and has a status, so the
        // card offers a retry and shows that status in orange.
        QVERIFY(drafts.failed() && !drafts.busy() && drafts.status().has_value());
        QCOMPARE(page.model().draftOffer(), DraftOffer::retry);
        QVERIFY(page.shown("draft.retry") && !page.shown("draft.manual"));
        QVERIFY(page.shown("draft.statusRow"));
        QCOMPARE(page.text("draft.status"), QString::fromStdString(*drafts.status()));
        QCOMPARE(page.find<TintedLabel>("draft.status")->tint(), Tint::orange);
    }

    void theReviewedRecommendationIsWrittenFromTheStateAtSave()
    {
        const OpportunityState state = recommendedState(ref("S3", 1, "Dana owns"));
        const Recommendation& recommendation = state.insights->recommendations.at(0);
        ShownAfterCall page(state);
        QVERIFY(page.find("recommendation.R1") != nullptr);
        QVERIFY(!page.shown("recommendations.stale"));
        page.click("recommendation.review");
        auto* section = page.find<RecommendationsSection>("afterCall.recommendations");
        RecommendationReviewView* sheet = section->reviewSheet();
        QVERIFY(sheet != nullptr);
        auto* save = sheet->findChild<QPushButton*>("recommendationReview.save");
        auto* approach = sheet->findChild<LabeledField*>("recommendationReview.approach");
        // An empty approach disables Save.
        approach->setText({});
        QVERIFY(!save->isEnabled());
        approach->setText(QStringLiteral("Sort and route invoices"));
        // Rejecting a quote moves only the working revision: the save still goes through.
        QVERIFY(page.send(commands::Reject { "P2" }));
        QTest::mouseClick(save, Qt::LeftButton);
        // The second click comes before settle() and writes nothing more.
        QTest::mouseClick(save, Qt::LeftButton);
        page.fixture.settle();
        QCOMPARE(page.error(), QString());
        QCOMPARE(page.model().page(), WorkspacePage::record);
        const DiscoveryRecord& written = *page.model().state()->discovery;
        QCOMPARE(written.aiRole, std::string("Sort and route invoices"));
        // The validation text is written into assumptions with the "Proposed validation: " prefix.
        QCOMPARE(written.assumptions, std::string("Proposed validation: Ten invoices"));
        // The recommendation's citations are carried into the record as the refs of the aiRole
        // field.
        QCOMPARE(written.fieldRefs->at("aiRole"), recommendation.refs);
        QTRY_VERIFY(section->reviewSheet() == nullptr);

        // The confirmed record moved on since the sheet opened: nothing is written.
        ShownAfterCall moved(state);
        moved.click("recommendation.review");
        auto* movedSection = moved.find<RecommendationsSection>("afterCall.recommendations");
        // Accepting P1 moves the confirmed record after the sheet opened, so its save is refused
        // with the sheet's "changed" text, the sheet closes and no discovery record is written.
        QVERIFY(moved.send(commands::Accept { "P1", 1 }));
        QTest::mouseClick(
            movedSection->reviewSheet()->findChild<QPushButton*>("recommendationReview.save"),
            Qt::LeftButton);
        QCOMPARE(moved.error(), QString::fromUtf8(RecommendationReviewView::changedText));
        QTRY_VERIFY(movedSection->reviewSheet() == nullptr);
        QVERIFY(!moved.model().state()->discovery);
    }

    void aRefusedGroupKeepsEveryTick()
    {
        ShownAfterCall page(quotesState());
        page.click("quotes.header");
        auto* section = page.find<QuotesToConfirmSection>("afterCall.quotes");
        // Ticks P1 and P2 so that both go in one group.
        for (const char* row : { "proposal.P1", "proposal.P2" })
            page.find(row)->findChild<QCheckBox*>("proposal.select")->setChecked(true);
        QCOMPARE(section->selected().size(), std::size_t(2));
        {
            FailingWrites failing;
            // The group confirm fails on its write, so neither proposal is accepted.
            page.click("quotes.confirmSelected");
            page.fixture.settle();
        }
        page.fixture.settle();
        QVERIFY(!page.error().isEmpty());
        QVERIFY(!page.model().state()->acceptedProposalIDs.contains("P1"));
        QVERIFY(!page.model().state()->acceptedProposalIDs.contains("P2"));
        // Both ticks stay, on the rows and in the group button, ready for another try.
        QCOMPARE(section->selected().size(), std::size_t(2));
        for (const char* row : { "proposal.P1", "proposal.P2" })
            QVERIFY(page.find(row)->findChild<QCheckBox*>("proposal.select")->isChecked());
        QCOMPARE(page.find<QPushButton>("quotes.confirmSelected")->text(),
            QStringLiteral("Confirm selected (2)"));
        page.model().setError(std::nullopt);
        page.click("quotes.confirmSelected");
        page.fixture.settle();
        QCOMPARE(page.error(), QString());
        QVERIFY(page.model().state()->acceptedProposalIDs.contains("P1"));
        QVERIFY(page.model().state()->acceptedProposalIDs.contains("P2"));
        // A successful group clears the selection.
        QVERIFY(section->selected().empty());
    }

    void rejectingOneProposalKeepsTheOtherRowsAndTheirTicks()
    {
        ShownAfterCall page(quotesState());
        page.click("quotes.header");
        auto* section = page.find<QuotesToConfirmSection>("afterCall.quotes");
        QWidget* const first = page.find("proposal.P1");
        QWidget* const contest = page.find("proposal.P3");
        first->findChild<QCheckBox*>("proposal.select")->setChecked(true);

        // Rejecting P2 removes only its row, and the waiting count drops from 3 to 2.
        page.click(page.find("proposal.P2")->findChild<QPushButton*>("proposal.reject"));
        page.fixture.settle();
        QCOMPARE(page.error(), QString());
        QCOMPARE(page.find<StatusPill>("quotes.waiting")->text(), QStringLiteral("2 waiting"));
        QCOMPARE(page.view->findChild<QWidget*>(QStringLiteral("proposal.P2")), nullptr);
        // The other rows are the same widgets, and the tick stays on its row and in the group.
        QCOMPARE(page.find("proposal.P1"), first);
        QCOMPARE(page.find("proposal.P3"), contest);
        QVERIFY(first->findChild<QCheckBox*>("proposal.select")->isChecked());
        QCOMPARE(section->selected().size(), std::size_t(1));

        // A revised proposal gets a new row, ticked like the one it replaces; the rest stay.
        QVERIFY(page.send(commands::ReviseProposal { "P1", 1, Attribution::observedRecord, true }));
        QWidget* revised = page.find("proposal.P1");
        QVERIFY(revised != first);
        QVERIFY(revised->findChild<QCheckBox*>("proposal.select")->isChecked());
        QCOMPARE(section->selected().at(0).revision, std::int64_t(2));
        QCOMPARE(page.find("proposal.P3"), contest);
        revised->findChild<QCheckBox*>("proposal.select")->setChecked(false);
        QVERIFY(section->selected().empty());
        // With nothing selected, the group confirm button is hidden.
        QVERIFY(!page.shown("quotes.confirmSelected"));
    }

    void aCorrectedQuotedSourceClosesTheRecommendationSheet()
    {
        // R1 rests on the consultant's line S2, which no confirmed claim cites, so correcting it
        // leaves the confirmed record where it was.
        ShownAfterCall page(recommendedState(ref("S2", 1, "takes you hours")));
        page.click("recommendation.review");
        auto* section = page.find<RecommendationsSection>("afterCall.recommendations");
        // QPointer because the sheet may be deleted once it closes.
        QPointer<RecommendationReviewView> sheet = section->reviewSheet();
        QVERIFY(sheet != nullptr);
        const std::int64_t accepted = page.model().state()->acceptedRevision;
        QVERIFY(page.send(commands::CorrectSource { "S2", "So it takes you two hours" }));
        // The accepted revision is unchanged, yet the save below is still refused, because the
        // source R1 cites was corrected.
        QCOMPARE(page.model().state()->acceptedRevision, accepted);
        QTest::mouseClick(
            sheet->findChild<QPushButton*>("recommendationReview.save"), Qt::LeftButton);
        page.fixture.settle();
        QCOMPARE(page.error(), QString::fromUtf8(RecommendationReviewView::changedText));
        // Either the sheet was deleted or it is hidden; both count as closed.
        QTRY_VERIFY(sheet.isNull() || !sheet->isVisible());
        QVERIFY(section->reviewSheet() == nullptr);
        QVERIFY(!page.model().state()->discovery);
        QVERIFY(page.model().page() != WorkspacePage::record);
    }

    void aChangedManualScopeIsRefusedOnConfirm()
    {
        ShownAfterCall page(draftState());
        UsagePolicy rates;
        rates.ratesConfirmed = true;
        rates.inputPerMillion = 1.25;
        rates.outputPerMillion = 10;
        // Confirms the rates with an expiry taken from the wall clock, so the confirm sheet can
        // enable its button.
        QVERIFY(page.model().saveUsagePolicy(rates, page.model().wallClock().now() + 3600));
        ScriptedDrafts& drafts = *page.factory.drafts;
        drafts.offered = DraftOffer::manual;
        drafts.publish();
        auto* section = page.find<RecordDraftSection>("afterCall.recordDraft");
        // Opens a new confirm sheet on each call and returns its confirm button, or null when no
        // sheet opened.
        const auto confirmSheet = [&]() -> QPushButton* {
            page.click("draft.manual");
            DraftConfirmView* sheet = section->confirmSheet();
            return sheet == nullptr
                ? nullptr
                : sheet->findChild<QPushButton*>(QStringLiteral("draftConfirm.confirm"));
        };

        // Unchanged, the scope shown is the scope started.
        QPushButton* confirm = confirmSheet();
        QVERIFY(confirm != nullptr);
        QVERIFY(confirm->isEnabled());
        page.click(confirm);
        QCOMPARE(page.error(), QString());
        // The scope shown matched the scope started, so exactly one draft began.
        QCOMPARE(drafts.started.size(), std::size_t(1));
        QTRY_VERIFY(section->confirmSheet() == nullptr);

        // The provider settings change while the sheet is open: nothing starts.
        confirm = confirmSheet();
        QVERIFY(confirm != nullptr && confirm->isEnabled());
        // Changing the workspace while the sheet is open makes the current manual scope differ
        // from the one the sheet showed, so confirming is refused and no second draft starts.
        page.model().setProviderWorkspaceID("another-workspace");
        page.click(confirm);
        QCOMPARE(page.error(),
            QStringLiteral("The call or provider settings changed. Review the draft request "
                           "again."));
        QCOMPARE(drafts.started.size(), std::size_t(1));
    }

    void exportsAreSavedOnlyFromCurrentEvidenceAtMode0600()
    {
        test::TemporaryFolder folder;
        const std::filesystem::path target = folder.path() / "recap.md";
        // The target already exists with other content and mode 0644, so the checks below show
        // that the save replaces both.
        std::ofstream(target) << "old";
        ::chmod(target.c_str(), 0644);

        ShownAfterCall page(quotesState());
        page.click("exports.customer");
        QVERIFY(page.model().exportDraft());
        test::FakeFileDialogs dialogs;
        // Deleted when it closes.
        QPointer<ExportReviewView> sheet
            = new ExportReviewView(page.model(), dialogs, *page.model().exportDraft());
        QCOMPARE(sheet->findChild<QLabel*>("export.heading")->text(),
            QStringLiteral("Review the customer recap."));
        auto* text = sheet->findChild<QPlainTextEdit*>("export.text");
        auto* save = sheet->findChild<QPushButton*>("export.save");
        // A cancelled panel keeps the sheet.
        sheet->show();
        // The fake dialogs have no answer yet, so the panel is cancelled: one request is recorded
        // with the default name, and the sheet stays open.
        QTest::mouseClick(save, Qt::LeftButton);
        page.fixture.settle();
        QCOMPARE(dialogs.requests().size(), std::size_t(1));
        QCOMPARE(dialogs.requests()[0].defaultName, QStringLiteral("Norvail-customer-recap.md"));
        QVERIFY(sheet->isVisible());

        text->setPlainText(QStringLiteral("Edited recap"));
        dialogs.answer(FileChoice { .path = target });
        QTest::mouseClick(save, Qt::LeftButton);
        page.fixture.settle();
        // Only the edited text remains; none of the old content is left.
        QCOMPARE(readFile(target), std::string("Edited recap"));
        struct stat info { };
        QCOMPARE(::stat(target.c_str(), &info), 0);
        // The saved file is owner-only, whatever mode it had before.
        QCOMPARE(info.st_mode & 0777, mode_t(0600));
        QVERIFY(sheet.isNull() || !sheet->isVisible());
        // Deleting through data() does nothing if the sheet has already deleted itself.
        delete sheet.data();

        // JSON must be an object or an array.
        page.click("exports.json");
        test::FakeFileDialogs jsonDialogs;
        ExportReviewView json(page.model(), jsonDialogs, *page.model().exportDraft());
        QCOMPARE(json.findChild<QLabel*>("export.heading")->text(),
            QStringLiteral("Review your export."));
        // A bare number is not an object or an array, so the save is refused before any panel is
        // requested.
        json.findChild<QPlainTextEdit*>("export.text")->setPlainText(QStringLiteral("42"));
        QTest::mouseClick(json.findChild<QPushButton*>("export.save"), Qt::LeftButton);
        QVERIFY(page.error().startsWith(QStringLiteral("Could not save this export: ")));
        QVERIFY(jsonDialogs.requests().empty());
        page.model().setError(std::nullopt);
        json.findChild<QPlainTextEdit*>("export.text")->setPlainText(QStringLiteral("[]"));
        QTest::mouseClick(json.findChild<QPushButton*>("export.save"), Qt::LeftButton);
        page.fixture.settle();
        // "[]" passes, and the panel is asked once with the JSON default name.
        QCOMPARE(jsonDialogs.requests().size(), std::size_t(1));
        QCOMPARE(jsonDialogs.requests()[0].defaultName, QStringLiteral("Norvail-brief.json"));

        // A change while the panel is open: nothing is written, the sheet stays.
        page.click("exports.internal");
        ChangingDialogs changing;
        changing.model = &page.model();
        changing.answer = folder.path() / "brief.md";
        ExportReviewView changed(page.model(), changing, *page.model().exportDraft());
        changed.show();
        // ChangingDialogs renames the opportunity while its panel is open, so the save is refused
        // with "changed while choosing", no file is created, and the sheet stays.
        QTest::mouseClick(changed.findChild<QPushButton*>("export.save"), Qt::LeftButton);
        page.fixture.settle();
        QCOMPARE(
            page.error(), QString::fromUtf8(ExportOperations::changedWhileChoosingText.data()));
        QVERIFY(!std::filesystem::exists(changing.answer));
        QVERIFY(changed.isVisible());
        page.model().setError(std::nullopt);
        // The same draft is now stale before the panel: the sheet closes without asking.
        QTest::mouseClick(changed.findChild<QPushButton*>("export.save"), Qt::LeftButton);
        QCOMPARE(page.error(), QString::fromUtf8(ExportOperations::staleText.data()));
        QVERIFY(!changed.isVisible());
    }

    void callNotesExportNamesItsOwnFile()
    {
        // Runs on the demo, which has call notes to export.
        ShownAfterCall page(std::nullopt, true);
        page.click("callNotes.export");
        QVERIFY(page.model().exportDraft());
        test::FakeFileDialogs dialogs;
        ExportReviewView sheet(page.model(), dialogs, *page.model().exportDraft());
        QCOMPARE(sheet.findChild<QLabel*>("export.heading")->text(),
            QStringLiteral("Review the call notes."));
        page.click("exports.customer");
        ExportReviewView recap(page.model(), dialogs, *page.model().exportDraft());
        // A recap drafted from the demo is marked fictional.
        QCOMPARE(recap.draft().fictional, true);
    }
};

} // namespace norvail

NORVAIL_QT_TEST(norvail::AfterCallPageTest);
#include "after_call_page_test.moc"
