/*
 * Drives AppModel through AppModelFixture, which supplies settings, a storage folder, clocks, id
 * generation and manual executors, to check startup, opening and sending. Tests usually seed
 * records or settings first, call fixture.load() to open the store, then drive model coroutines
 * with fixture.run or settle and inspect state, error and stored records. The helpers write and
 * read records directly through SqliteOpportunityRepository, so tests can plant states the model
 * never made and verify what it saved. restart() followed by load() acts as quitting and starting
 * again. separateOpenings lets a test release store openings one executor at a time.
 */
#include "app/model/app_model.h"
#include "core/record/source.h"
#include "core/storage/demo_replay.h"
#include "platform/settings/settings_keys.h"
#include "platform/settings/settings_store.h"
#include "platform/sqlite/sqlite_opportunity_repository.h"
#include "platform/storage/storage_folder.h"
#include "tests/support/qt/app_model_fixture.h"
#include "tests/support/qt/qt_test_registry.h"

#include <QSignalSpy>
#include <QTest>
#include <fstream>
#include <sys/stat.h>
#include <tuple>

namespace norvail {

using test::AppModelFixture;

namespace {

// Writes `state` into the store file the model would open it from.
void storeRecord(AppModelFixture& fixture, const OpportunityState& state)
{
    const std::filesystem::path folder = storageFolder();
    // Demo records go to the demo store file and all others to the opportunities store; isDemo
    // picks which.
    SqliteOpportunityRepository(
        folder / (state.isDemo ? demoStoreName : opportunitiesStoreName), fixture.wallClock())
        .save(state);
}

// Reads a record back from the fixture's storage folder by id; demo picks the demo store instead
// of the opportunities store.
std::optional<OpportunityState> storedRecord(
    AppModelFixture& fixture, const std::string& id, bool demo = false)
{
    SqliteOpportunityRepository repository(
        fixture.storageFolder() / (demo ? demoStoreName : opportunitiesStoreName),
        fixture.wallClock());
    // select comes before load, which then reads the selected record.
    repository.select(id);
    return repository.load();
}

// Builds an English record titled Intake, using the fixture's id generator so ids are reproducible
// within a test.
OpportunityState opportunity(AppModelFixture& fixture, std::string id, std::string company)
{
    return makeOpportunityState(
        std::move(id), std::move(company), "Intake", Language::english, false, fixture.ids());
}

// Builds a finalized note source with a fixed text; the retention tests use it to place sources at
// chosen ages.
Source noteAt(const OpportunityState& state, Date createdAt, std::string id)
{
    return makeSource(state.id, 1, "We answer every request by hand.", Channel::note,
        SourceFinality::finalized, createdAt, std::move(id));
}

// Returns only the permission bits: a folder whose st_mode is 040700 gives 0700.
unsigned modeOf(const std::filesystem::path& path)
{
    struct stat status { };
    ::stat(path.c_str(), &status);
    return status.st_mode & 0777u;
}

} // namespace

// QTest runs each private slot as a test; a _data slot fills the rows that the slot of the same
// name reads with QFETCH.
class AppModelTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void constructionReadsTheStoredSettings_data();
    void constructionReadsTheStoredSettings();
    void nothingIsOpenedBeforeLoad();
    void equalAssignmentsEmitNothingAndTheAlwaysNotifyingOnesAlways();
    void importPreviewSurvivesCRLFButNotAnEdit();
    void firstLaunchOpensTheEnglishDemo();
    void aDeletedOrUndecodableLastOpportunityOpensTheDemo();
    void creatingListsRemembersAndOpensPrepare();
    void aHalfReplayedSpanishDemoReopensAtItsStep();
    void resetDemoOutsideTheDemoDoesNothing();
    void retentionForgetsOnlyWhollyOldTranscripts_data();
    void retentionForgetsOnlyWhollyOldTranscripts();
    void twoSelectionsAnsweredInReversePublishOnlyTheSecond();
    void aSendAnsweredAfterASwitchPublishesNothing();
    void aFailedOpeningAfterAGoodOneKeepsTheOldStateAndRefusesSends();
    void aRefusedCueShowsTheChangeMessage();
    void deleteAndForgetDropDraftsRenamesUpdateTheRow();
    void fiveSendsPublishOnceAndAllReturnTrue();
    void cueNowOnlyWhenForcedAndNoTimingInTheDemo();
    void aStaleRowFailsInsteadOfComingBackEmpty();
    void aDemoBackupIsRefused();
    void storageFolderMustBeOurOwnPrivateFolder();
    void callsLeftRunningAreEndedAtTheirLastLineAndToldOnce();
    void unreadableSettingsAreSetAsideAndReportedOnce_data();
    void unreadableSettingsAreSetAsideAndReportedOnce();
};

void AppModelTest::constructionReadsTheStoredSettings_data()
{
    QTest::addColumn<QString>("appearance");
    QTest::addColumn<QString>("dock");
    QTest::addColumn<QString>("provider");
    QTest::addColumn<bool>("legacyModel");
    QTest::addColumn<bool>("mixedModels");
    QTest::addColumn<int>("expectedAppearance");
    QTest::addColumn<int>("expectedDock");
    QTest::addColumn<int>("expectedProvider");
    QTest::addColumn<QString>("expectedGeminiModel");

    const int dark = static_cast<int>(Appearance::dark);
    const int light = static_cast<int>(Appearance::light);
    const int system = static_cast<int>(WindowIconChoice::system);
    // With nothing stored, the defaults are a dark appearance, the system icon choice, the default
    // provider and the built-in model name.
    QTest::newRow("nothing stored")
        << QString() << QString() << QString() << false << false << dark << system
        << static_cast<int>(AIProvider::gemini) << "gemini-3.8-flash";
    QTest::newRow("light and openai")
        << "light"
        << "dark"
        << "openai" << false << false << light << static_cast<int>(WindowIconChoice::dark)
        << static_cast<int>(AIProvider::openAI) << "gemini-3.8-flash";
    // Stored values are matched case-sensitively, so capitalised ones fall back to the defaults
    // just as missing ones do.
    QTest::newRow("wrong case gives the defaults")
        << "Light"
        << "Dark"
        << "OpenAI" << false << false << dark << system << static_cast<int>(AIProvider::gemini)
        << "gemini-3.8-flash";
    // A model stored under the old single-model key is carried into the providerModels dictionary
    // when no dictionary is stored.
    QTest::newRow("legacy gemini model")
        << "system" << QString() << "anthropic" << true << false
        << static_cast<int>(Appearance::system) << system << static_cast<int>(AIProvider::anthropic)
        << "legacy-model";
    // A single non-text value makes the whole stored dictionary unusable, so the legacy key's
    // model wins over the stored text.
    QTest::newRow("a number among the models ignores them")
        << QString() << QString() << QString() << true << true << dark << system
        << static_cast<int>(AIProvider::gemini) << "legacy-model";
}

void AppModelTest::constructionReadsTheStoredSettings()
{
    QFETCH(QString, appearance);
    QFETCH(QString, dock);
    QFETCH(QString, provider);
    QFETCH(bool, legacyModel);
    QFETCH(bool, mixedModels);
    QFETCH(int, expectedAppearance);
    QFETCH(int, expectedDock);
    QFETCH(int, expectedProvider);
    QFETCH(QString, expectedGeminiModel);
    AppModelFixture fixture;
    SettingsStore& settings = fixture.settings();
    // Only non-null columns are written, so a null QString means the key is absent, not empty.
    if (!appearance.isNull())
        settings.setText(SettingsKeys::appearance, appearance.toStdString());
    if (!dock.isNull())
        settings.setText(SettingsKeys::windowIconChoice, dock.toStdString());
    if (!provider.isNull())
        settings.setText(SettingsKeys::aiProvider, provider.toStdString());
    if (legacyModel)
        settings.setText(SettingsKeys::geminiModel, "legacy-model");
    if (mixedModels)
        settings.setObject(
            SettingsKeys::providerModels, { { "gemini", "stored" }, { "openai", 5 } });

    // Seeding happens before model() is called, so the model is constructed over these values.
    AppModel& model = fixture.model();
    QCOMPARE(static_cast<int>(model.appearance()), expectedAppearance);
    QCOMPARE(static_cast<int>(model.windowIconChoice()), expectedDock);
    QCOMPARE(static_cast<int>(model.provider()), expectedProvider);
    const std::map<std::string, std::string>& models = model.providerModels();
    const auto gemini = models.find("gemini");
    // A missing entry stands for the built-in default name, so rows expecting that name pass
    // whether or not the dictionary holds it.
    QCOMPARE(gemini == models.end() ? QStringLiteral("gemini-3.8-flash")
                                    : QString::fromStdString(gemini->second),
        expectedGeminiModel);
    // The legacy step writes the dictionary back and keeps the old key.
    if (legacyModel) {
        QCOMPARE(
            settings.textDictionary(SettingsKeys::providerModels)->at("gemini"), "legacy-model");
        QCOMPARE(
            settings.text(SettingsKeys::geminiModel), std::optional<std::string>("legacy-model"));
    }
    // Construction writes nothing else back.
    QCOMPARE(settings.text(SettingsKeys::appearance).has_value(), !appearance.isNull());
}

// Without load() the model must not look up keys or create the storage folder, and it must report
// not ready while showing the demo state on the live page.
void AppModelTest::nothingIsOpenedBeforeLoad()
{
    AppModelFixture fixture;
    AppModel& model = fixture.model();
    fixture.settle();
    QCOMPARE(fixture.keys().calls(), 0);
    QVERIFY(!std::filesystem::exists(fixture.storageFolder()));
    QVERIFY(!model.ready());
    QVERIFY(model.state()->isDemo);
    QCOMPARE(model.page(), WorkspacePage::live);
}

// setPage, setAppearance and setError emit only on a change; setExportDraft and setNoteText emit
// on every call, even with an unchanged value.
void AppModelTest::equalAssignmentsEmitNothingAndTheAlwaysNotifyingOnesAlways()
{
    AppModelFixture fixture;
    AppModel& model = fixture.model();
    QSignalSpy page(&model, &AppModel::pageChanged);
    QSignalSpy appearance(&model, &AppModel::appearanceChanged);
    QSignalSpy error(&model, &AppModel::errorChanged);
    QSignalSpy exportDraft(&model, &AppModel::exportDraftChanged);
    QSignalSpy previews(&model, &AppModel::importPreviewsChanged);
    QSignalSpy notes(&model, &AppModel::noteDraftsChanged);
    model.setPage(WorkspacePage::live);
    model.setAppearance(Appearance::dark);
    model.setError(std::nullopt);
    QCOMPARE(page.count(), 0);
    QCOMPARE(appearance.count(), 0);
    QCOMPARE(error.count(), 0);
    // The appearance is written even when equal.
    QCOMPARE(fixture.settings().text(SettingsKeys::appearance), std::optional<std::string>("dark"));
    model.setPage(WorkspacePage::settings);
    model.setError(std::string("x"));
    model.setError(std::string("x"));
    QCOMPARE(page.count(), 1);
    QCOMPARE(error.count(), 1);
    model.setExportDraft(std::nullopt);
    model.setExportDraft(std::nullopt);
    model.setImportPreviews({});
    model.setNoteText("a");
    model.setNoteText("a");
    // Two identical calls each give two signals for the export draft and the note text, while a
    // single import previews call gives one.
    QCOMPARE(exportDraft.count(), 2);
    QCOMPARE(previews.count(), 1);
    QCOMPARE(notes.count(), 2);
}

// The preview was made from LF text while the import text uses CRLF, so line endings are ignored
// when they are compared; any other edit drops the preview.
void AppModelTest::importPreviewSurvivesCRLFButNotAnEdit()
{
    AppModelFixture fixture;
    AppModel& model = fixture.model();
    model.setImportText("Line one\r\nLine two");
    BriefPreview preview;
    preview.original = "Line one\nLine two";
    model.setImportPreview(preview);
    QVERIFY(model.importPreview().has_value());
    model.setImportText("Line one\r\nLine two!");
    // Restoring the original text does not bring the preview back: it was dropped at the first
    // mismatch.
    model.setImportText("Line one\r\nLine two");
    QVERIFY(!model.importPreview().has_value());
}

void AppModelTest::firstLaunchOpensTheEnglishDemo()
{
    AppModelFixture fixture;
    fixture.load();
    AppModel& model = fixture.model();
    QVERIFY(model.ready());
    // Loading creates the storage folder with owner-only permissions.
    QCOMPARE(modeOf(fixture.storageFolder()), 0700u);
    QVERIFY(std::filesystem::exists(fixture.storageFolder() / "demo.store"));
    QVERIFY(model.state()->isDemo);
    QCOMPARE(model.state()->language, Language::english);
    QCOMPARE(model.page(), WorkspacePage::live);
    QVERIFY(model.opportunities().empty());
    // The demo is not remembered as the last opportunity.
    QVERIFY(!fixture.settings().text(SettingsKeys::lastOpportunityID));
    QCOMPARE(model.replayStep(), 0);
    QVERIFY(storedRecord(fixture, std::string(DemoReplay::opportunityID), true).has_value());
    QVERIFY(!model.error());
    // Keys were asked once per provider; an unavailable service reads as none.
    QCOMPARE(model.providerKeys().size(), std::size_t { 3 });
    QVERIFY(!model.hasAPIKey());
}

// Two separate fixtures: a remembered id that points at a deleted record falls back to the demo
// quietly, while an undecodable payload falls back with an error.
void AppModelTest::aDeletedOrUndecodableLastOpportunityOpensTheDemo()
{
    {
        AppModelFixture fixture;
        (void)storageFolder();
        OpportunityState gone = opportunity(fixture, "DELETED-ONE", "Gone Ltd");
        gone.deleted = true;
        storeRecord(fixture, gone);
        fixture.settings().setText(SettingsKeys::lastOpportunityID, gone.id);
        fixture.load();
        QVERIFY(fixture.model().state()->isDemo);
        QVERIFY(fixture.model().ready());
        QVERIFY(!fixture.model().error());
    }
    {
        AppModelFixture fixture;
        const std::filesystem::path folder = storageFolder();
        OpportunityState broken = opportunity(fixture, "BROKEN-ONE", "Broken Ltd");
        storeRecord(fixture, broken);
        // A payload of a newer schema cannot be decoded.
        OpportunityState newer = broken;
        newer.schemaVersion = 99;
        // Saving again under the same id replaces the good payload with the undecodable one.
        storeRecord(fixture, newer);
        fixture.settings().setText(SettingsKeys::lastOpportunityID, broken.id);
        fixture.load();
        AppModel& model = fixture.model();
        QVERIFY(model.state()->isDemo);
        QVERIFY(model.error().has_value());
        // Either message is accepted, because the failure can surface while listing opportunities
        // or while opening the remembered one.
        QVERIFY(model.error()->starts_with(AppModel::openFailedPrefix)
            || *model.error() == AppModel::listFailedText);
    }
}

void AppModelTest::creatingListsRemembersAndOpensPrepare()
{
    AppModelFixture fixture;
    fixture.load();
    AppModel& model = fixture.model();
    // fixture.run drives the coroutine to its end before the checks below.
    fixture.run(model.createOpportunity("Acme", "Claims intake", Language::spanish));
    QVERIFY(model.ready());
    QCOMPARE(model.state()->company, std::string("Acme"));
    QCOMPARE(model.state()->language, Language::spanish);
    QCOMPARE(model.page(), WorkspacePage::prepare);
    QCOMPARE(model.opportunities().size(), std::size_t { 1 });
    QCOMPARE(model.opportunities()[0].company, std::string("Acme"));
    // The new id is remembered in settings, which is how the restart below reopens it.
    QCOMPARE(
        fixture.settings().text(SettingsKeys::lastOpportunityID), std::optional(model.state()->id));
    QVERIFY(storedRecord(fixture, model.state()->id).has_value());
    // Quitting and starting again reopens it.
    const std::string id = model.state()->id;
    fixture.restart();
    fixture.load();
    QCOMPARE(fixture.model().state()->id, id);
}

void AppModelTest::aHalfReplayedSpanishDemoReopensAtItsStep()
{
    AppModelFixture fixture;
    (void)storageFolder();
    // Three replayed sources are appended to a Spanish demo, so reopening resumes at step 3 in
    // Spanish.
    OpportunityState demo = DemoReplay::initial(Language::spanish, fixture.ids());
    for (int step = 0; step < 3; ++step)
        demo.sources.push_back(DemoReplay::source(step, demo, 100.0));
    storeRecord(fixture, demo);
    fixture.load();
    QCOMPARE(fixture.model().state()->language, Language::spanish);
    QCOMPARE(fixture.model().replayStep(), 3);
}

void AppModelTest::resetDemoOutsideTheDemoDoesNothing()
{
    AppModelFixture fixture;
    fixture.load();
    AppModel& model = fixture.model();
    fixture.run(model.createOpportunity("Acme", "Claims", Language::english));
    const auto before = model.state();
    // Outside the demo, resetDemo leaves the current state as it was.
    fixture.run(model.resetDemo());
    QCOMPARE(model.state(), before);
    fixture.run(model.switchToDemo());
    QVERIFY(model.state()->isDemo);
    QCOMPARE(model.page(), WorkspacePage::live);
    // In the demo, resetDemo clears the sources and rewinds the replay to step 0.
    fixture.run(model.resetDemo());
    QVERIFY(model.state()->isDemo);
    QVERIFY(!model.state()->deleted);
    QVERIFY(model.state()->sources.empty());
    QCOMPARE(model.replayStep(), 0);
}

void AppModelTest::retentionForgetsOnlyWhollyOldTranscripts_data()
{
    QTest::addColumn<int>("days");
    QTest::addColumn<double>("oldestAge");
    QTest::addColumn<double>("newestAge");
    QTest::addColumn<bool>("kept");
    const double day = 86'400;
    // A transcript is forgotten only when even its newest source is past the limit: with 7 days,
    // sources 9 and 8 days old are dropped, but a 1-day-old one keeps both.
    QTest::newRow("8 days old with 7") << 7 << 9 * day << 8 * day << false;
    QTest::newRow("a note from yesterday keeps all") << 7 << 8 * day << 1 * day << true;
    // A value of 0 and an unset value both switch forgetting off, even for sources 300 and 400
    // days old.
    QTest::newRow("0 keeps everything") << 0 << 400 * day << 300 * day << true;
    QTest::newRow("absent keeps everything") << -1 << 400 * day << 300 * day << true;
}

void AppModelTest::retentionForgetsOnlyWhollyOldTranscripts()
{
    QFETCH(int, days);
    QFETCH(double, oldestAge);
    QFETCH(double, newestAge);
    QFETCH(bool, kept);
    AppModelFixture fixture;
    (void)storageFolder();
    // -1 stands for leaving the retention setting unwritten.
    if (days >= 0)
        fixture.settings().setInteger(SettingsKeys::retentionDays, days);
    const Date now = fixture.wallClock().now();
    OpportunityState record = opportunity(fixture, "KEPT-OR-NOT", "Acme");
    record.sources.push_back(noteAt(record, now - oldestAge, "S1"));
    record.sources.push_back(noteAt(record, now - newestAge, "S2"));
    storeRecord(fixture, record);
    fixture.settings().setText(SettingsKeys::lastOpportunityID, record.id);
    fixture.load();
    QCOMPARE(fixture.model().state()->id, record.id);
    QCOMPARE(fixture.model().state()->sources.empty(), !kept);
    // The forgotten sources are also gone from the stored record, not only from the loaded state.
    QCOMPARE(storedRecord(fixture, record.id)->sources.empty(), !kept);
}

void AppModelTest::twoSelectionsAnsweredInReversePublishOnlyTheSecond()
{
    AppModelFixture fixture;
    (void)storageFolder();
    const OpportunityState first = opportunity(fixture, "FIRST", "Alpha");
    const OpportunityState second = opportunity(fixture, "SECOND", "Beta");
    storeRecord(fixture, first);
    storeRecord(fixture, second);
    fixture.load();
    AppModel& model = fixture.model();
    // Gives each store opening its own executor, so the test can finish the second before the
    // first.
    fixture.separateOpenings();
    launch(model.selectOpportunity({ first.id, first.company, first.title }));
    launch(model.selectOpportunity({ second.id, second.company, second.title }));
    // Let both leave the demo and start their openings, without answering either.
    fixture.settle(
        [&](const test::ManualExecutor& executor) { return &executor == &fixture.executor(); });
    QCOMPARE(fixture.openings().size(), std::size_t { 2 });
    test::ManualExecutor* firstOpening = fixture.openings()[0].get();
    test::ManualExecutor* secondOpening = fixture.openings()[1].get();
    // Running only the second opening publishes Beta and makes the model ready.
    fixture.settle(
        [&](const test::ManualExecutor& executor) { return &executor == secondOpening; });
    QCOMPARE(model.state()->id, second.id);
    QVERIFY(model.ready());
    // The first opening, finishing late, must not replace the newer state.
    fixture.settle([&](const test::ManualExecutor& executor) { return &executor == firstOpening; });
    QCOMPARE(model.state()->id, second.id);
    // The overtaken opening still saved its reset record.
    const auto saved = storedRecord(fixture, first.id);
    QVERIFY(saved.has_value());
    // A stopped phase and a changed generation show that the overtaken opening reset and saved its
    // record, even though it never published.
    QCOMPARE(saved->phase, ProcessingPhase::stopped);
    QVERIFY(saved->generation != first.generation);
}

void AppModelTest::aSendAnsweredAfterASwitchPublishesNothing()
{
    AppModelFixture fixture;
    fixture.separateOpenings();
    fixture.load();
    AppModel& model = fixture.model();
    fixture.run(model.createOpportunity("Acme", "Claims", Language::english));
    const std::string acme = model.state()->id;
    // The switch leaves Acme (its stop is applied) and starts opening the demo, unanswered.
    launch(model.switchToDemo());
    // The last executor belongs to Acme's store; settling only that one applies Acme's stop while
    // the demo opening stays pending.
    test::ManualExecutor* acmeStore = fixture.openings().back().get();
    fixture.settle([&](const test::ManualExecutor& executor) { return &executor == acmeStore; });
    QVERIFY(!model.ready());
    // A send while the demo opens is refused at once, silently.
    bool answered = false;
    bool result = true;
    // Connecting records the coroutine's result instead of awaiting it, so the refusal can be read
    // after settle.
    QCoro::connect(
        model.send(commands::Rename { "Acme Renamed", "Claims" }), &model, [&](bool sent) {
            answered = true;
            result = sent;
        });
    fixture.settle();
    QVERIFY(answered);
    QVERIFY(!result);
    QVERIFY(model.state()->isDemo);
    QVERIFY(!model.error());
    // The rename never reached the stored Acme record.
    QCOMPARE(storedRecord(fixture, acme)->company, std::string("Acme"));
}

void AppModelTest::aFailedOpeningAfterAGoodOneKeepsTheOldStateAndRefusesSends()
{
    AppModelFixture fixture;
    fixture.load();
    AppModel& model = fixture.model();
    const auto demo = model.state();
    // The opportunities store cannot be opened: a folder where the file should be.
    std::filesystem::remove(fixture.storageFolder() / "opportunities.store");
    std::filesystem::create_directory(fixture.storageFolder() / "opportunities.store");
    // Creating an opportunity needs that store, so this attempt fails.
    fixture.run(model.createOpportunity("Acme", "Claims", Language::english));
    QVERIFY(!model.ready());
    // The demo state stays published, with the failure text after the open-failed prefix.
    QCOMPARE(model.state()->id, demo->id);
    QCOMPARE(*model.error(),
        std::string(AppModel::openFailedPrefix)
            + "The store file could not be opened: it may be read-only, a link or not a file.");
    // Sends are refused while the model is not ready.
    QVERIFY(!fixture.run(model.send(commands::Start { ProcessingMode::demo })));
}

void AppModelTest::aRefusedCueShowsTheChangeMessage()
{
    AppModelFixture fixture;
    fixture.load();
    AppModel& model = fixture.model();
    // A cue carrying an outdated generation is refused, and the refusal shows the change message
    // as the error.
    Cue stale;
    stale.id = "CUE";
    stale.text = "Who owns the intake?";
    stale.generation = "OLD-GENERATION";
    QVERIFY(!fixture.run(model.send(commands::Cue { stale })));
    QVERIFY(model.error().has_value());
    QVERIFY(model.error()->starts_with("Change not applied: "));
    QVERIFY(model.error()->ends_with(". Review the current sources and try again."));
    // A refused quick pick is silent.
    model.setError(std::nullopt);
    QVERIFY(!fixture.run(model.send(commands::QuickPick {})));
    QVERIFY(!model.error());
}

void AppModelTest::deleteAndForgetDropDraftsRenamesUpdateTheRow()
{
    AppModelFixture fixture;
    fixture.load();
    AppModel& model = fixture.model();
    fixture.run(model.createOpportunity("Beta", "One", Language::english));
    fixture.run(model.createOpportunity("Alpha", "Two", Language::english));
    model.setNoteText("unsent");
    model.setImportText("brief");
    // Forgetting the transcript also clears the unsent note draft.
    QVERIFY(fixture.run(model.send(commands::ForgetTranscript {})));
    QVERIFY(model.noteText().empty());
    QCOMPARE(model.opportunities().size(), std::size_t { 2 });
    // The current record is Alpha, first in the list; renaming it to Zulu would move it to the end
    // if the list were re-sorted.
    QVERIFY(fixture.run(model.send(commands::Rename { "Zulu", "Renamed" })));
    // Updated in place, not re-sorted.
    QCOMPARE(model.opportunities()[0].company, std::string("Zulu"));
    QCOMPARE(model.opportunities()[0].title, std::string("Renamed"));
    model.setNoteText("again");
    // Deleting the current record removes its row and its note draft, leaving only Beta.
    QVERIFY(fixture.run(model.send(commands::Delete {})));
    QCOMPARE(model.opportunities().size(), std::size_t { 1 });
    QCOMPARE(model.opportunities()[0].company, std::string("Beta"));
    QVERIFY(!model.noteDrafts().contains(model.state()->id));
    // A rename of the demo leaves the list alone.
    fixture.run(model.switchToDemo());
    const auto list = model.opportunities();
    QVERIFY(fixture.run(model.send(commands::Rename { "Demo Co", "Demo" })));
    QCOMPARE(model.opportunities(), list);
}

// Five renames started back to back are combined: each reports true, stateChanged fires once, and
// the last name wins.
void AppModelTest::fiveSendsPublishOnceAndAllReturnTrue()
{
    AppModelFixture fixture;
    fixture.load();
    AppModel& model = fixture.model();
    QSignalSpy published(&model, &AppModel::stateChanged);
    std::vector<bool> results;
    for (int i = 0; i < 5; ++i)
        QCoro::connect(model.send(commands::Rename { "Demo " + std::to_string(i), "T" }), &model,
            [&](bool sent) { results.push_back(sent); });
    fixture.settle();
    QCOMPARE(results, std::vector<bool>(5, true));
    QCOMPARE(published.count(), 1);
    QCOMPARE(model.state()->company, std::string("Demo 4"));
}

void AppModelTest::cueNowOnlyWhenForcedAndNoTimingInTheDemo()
{
    AppModelFixture fixture;
    fixture.load();
    AppModel& model = fixture.model();
    // begin() in the demo makes the phase active and produces a cue at once.
    fixture.run(model.begin());
    QCOMPARE(model.state()->phase, ProcessingPhase::active);
    QVERIFY(model.state()->cue.has_value());
    const Cue first = *model.state()->cue;
    // A local cue citing nothing of a call has only its candidate time.
    QVERIFY(first.candidateReadyUptime.has_value());
    QVERIFY(!first.inputEndUptime.has_value());
    QVERIFY(!first.inputFinalizedUptime.has_value());
    // After the capture clock advances, an explicitly asked refresh still yields a cue without an
    // error.
    fixture.captureClock().advance(5);
    fixture.run(model.refreshCue(std::nullopt, CueRequest::asked));
    QVERIFY(model.state()->cue.has_value());
    QVERIFY(!model.error());
}

void AppModelTest::aStaleRowFailsInsteadOfComingBackEmpty()
{
    AppModelFixture fixture;
    fixture.load();
    AppModel& model = fixture.model();
    fixture.run(model.createOpportunity("Acme", "Claims", Language::english));
    const OpportunitySummary row = model.opportunities()[0];
    fixture.run(model.switchToDemo());
    // Another path deletes the record behind the list's back.
    OpportunityState gone = *storedRecord(fixture, row.id);
    gone.deleted = true;
    storeRecord(fixture, gone);
    // Selecting the stale row reports the record as gone, drops it from the list and leaves the
    // model not ready, instead of opening an empty record.
    fixture.run(model.selectOpportunity(row));
    QCOMPARE(model.error(),
        std::optional<std::string>(
            "Could not open the local store. Your data has not been replaced. "
            "This opportunity is no longer in the local store."));
    QVERIFY(model.opportunities().empty());
    // The stored record stays deleted; the failed open does not recreate it.
    QVERIFY(storedRecord(fixture, row.id)->deleted);
    QVERIFY(!model.ready());
}

void AppModelTest::aDemoBackupIsRefused()
{
    AppModelFixture fixture;
    fixture.load();
    AppModel& model = fixture.model();
    fixture.run(model.createOpportunity("Acme", "Claims", Language::english));
    const auto before = model.state();
    // A state built by DemoReplay::initial counts as a demo backup, so it is refused and the
    // current state is left untouched.
    OpportunityState backup = DemoReplay::initial(Language::english, fixture.ids());
    fixture.run(model.restoreCopy(backup));
    QCOMPARE(model.error(),
        std::optional<std::string>("This backup is of the fictional demo and cannot be restored."));
    QCOMPARE(model.state(), before);
    QVERIFY(model.ready());
    // A real backup is restored as a copy and opened.
    OpportunityState copy = opportunity(fixture, "RESTORED-COPY", "Restored Ltd");
    // A real backup becomes the current state and opens on the live page.
    fixture.run(model.restoreCopy(copy));
    QCOMPARE(model.state()->id, copy.id);
    QCOMPARE(model.page(), WorkspacePage::live);
}

void AppModelTest::storageFolderMustBeOurOwnPrivateFolder()
{
    {
        AppModelFixture fixture;
        std::filesystem::create_directories(fixture.storageFolder());
        ::chmod(fixture.storageFolder().c_str(), 0755);
        fixture.load();
        QCOMPARE(modeOf(fixture.storageFolder()), 0700u);
        QVERIFY(fixture.model().ready());
    }
    {
        AppModelFixture fixture;
        std::filesystem::create_directories(fixture.home() / "elsewhere");
        std::filesystem::create_directories(fixture.storageFolder().parent_path());
        // The storage folder is a symbolic link to another folder; load refuses it and writes
        // nothing into the target.
        std::filesystem::create_directory_symlink(
            fixture.home() / "elsewhere", fixture.storageFolder());
        fixture.load();
        QVERIFY(!fixture.model().ready());
        QCOMPARE(*fixture.model().error(),
            std::string(AppModel::openFailedPrefix)
                + "The storage folder is unavailable: it is a symbolic link, not a folder, or "
                  "another user's.");
        QVERIFY(std::filesystem::is_empty(fixture.home() / "elsewhere"));
    }
    {
        // Made read-only by its owner: refused as it is, and nothing is written into it.
        AppModelFixture fixture;
        std::filesystem::create_directories(fixture.storageFolder());
        ::chmod(fixture.storageFolder().c_str(), 0500);
        fixture.load();
        QVERIFY(!fixture.model().ready());
        QCOMPARE(*fixture.model().error(),
            std::string(AppModel::openFailedPrefix) + "The storage folder "
                + std::filesystem::canonical(fixture.storageFolder()).string()
                + " is read-only, so nothing is opened or saved: allow yourself to write to it, "
                  "then start Norvail again.");
        // The mode stays 0500: the model does not change permissions on a folder it refuses.
        QCOMPARE(modeOf(fixture.storageFolder()), 0500u);
        QVERIFY(std::filesystem::is_empty(fixture.storageFolder()));
        ::chmod(fixture.storageFolder().c_str(), 0700);
    }
}

void AppModelTest::callsLeftRunningAreEndedAtTheirLastLineAndToldOnce()
{
    AppModelFixture fixture;
    (void)storageFolder();
    OpportunityState crashed = opportunity(fixture, "CRASHED-ONE", "Crash Ltd");
    const auto call = [](std::string id, Date startedAt, std::optional<Date> endedAt) {
        CallSession session;
        session.id = std::move(id);
        session.startedAt = startedAt;
        session.endedAt = endedAt;
        session.sourceDescription = "Microphone";
        session.noticeConfirmed = true;
        return session;
    };
    // An older call cut short with two lines, one that ended, and the last one with no line.
    crashed.sessions = std::vector { call("CALL-1", 1'000, std::nullopt),
        call("CALL-2", 2'000, 2'500), call("CALL-3", 5'000, std::nullopt) };
    // Lines S1 and S2 belong to CALL-1 and S3 to CALL-2; CALL-3 has no lines.
    for (const auto& [id, at, session] : { std::tuple { "S1", 1'100.0, "CALL-1" },
             std::tuple { "S2", 1'300.0, "CALL-1" }, std::tuple { "S3", 2'200.0, "CALL-2" } }) {
        Source line = makeSource(crashed.id, 1, "We answer every request by hand.",
            Channel::microphone, SourceFinality::finalized, at, id);
        line.sessionID = session;
        crashed.sources.push_back(line);
    }
    storeRecord(fixture, crashed);
    fixture.settings().setText(SettingsKeys::lastOpportunityID, crashed.id);

    fixture.load();
    AppModel& model = fixture.model();
    QCOMPARE(model.state()->id, crashed.id);
    QCOMPARE(model.error(),
        std::optional<std::string>("The last call of this opportunity was interrupted before it "
                                   "ended. It has been ended at its last transcript line."));
    // Expected ends: CALL-1 gets its last line's time, 1300; CALL-2 keeps its own 2500; CALL-3,
    // with no lines, is ended at its start, 5000.
    const std::vector<std::optional<Date>> ends { 1'300.0, 2'500.0, 5'000.0 };
    // Both the loaded state and the stored record must carry the repaired ends.
    for (const auto& record : { *model.state(), *storedRecord(fixture, crashed.id) }) {
        QCOMPARE(record.sessions->size(), std::size_t(3));
        for (std::size_t i = 0; i < 3; ++i)
            QCOMPARE((*record.sessions)[i].endedAt, ends[i]);
    }

    // After a restart the repaired record opens with no error, so the notice is shown only once.
    fixture.restart();
    fixture.load();
    QCOMPARE(fixture.model().state()->id, crashed.id);
    QVERIFY(!fixture.model().error());
}

void AppModelTest::unreadableSettingsAreSetAsideAndReportedOnce_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("providerKept");
    const QString whole = QStringLiteral(
        "Your settings could not be read, so all of them are back to their defaults.");
    // Content that cannot be parsed resets every setting, the provider included.
    QTest::newRow("garbage") << QByteArray("\x01garbage{") << whole << false;
    // Very deep nesting is handled like unreadable content: the whole file is set aside, even
    // though it begins with a valid provider.
    QByteArray deep = R"({"aiProvider":"openai","x":)";
    for (int i = 0; i < 65'625; ++i)
        deep += R"({"a":)";
    deep += "1" + QByteArray(65'625, '}') + "}";
    QTest::newRow("65,625 nested objects") << deep << whole << false;
    // With valid JSON, only the wrongly typed keys are reset and named; the correctly typed
    // provider is kept.
    QTest::newRow("wrong types")
        << QByteArray(R"({"appearance": 3, "aiProvider": "openai", "retentionDays": "7"})")
        << QStringLiteral("Some settings could not be read and are back to their defaults: "
                          "appearance, transcript retention.")
        << true;
}

void AppModelTest::unreadableSettingsAreSetAsideAndReportedOnce()
{
    QFETCH(QByteArray, contents);
    QFETCH(QString, message);
    QFETCH(bool, providerKept);
    AppModelFixture fixture;
    std::filesystem::create_directories(fixture.configFolder());
    // Binary mode writes the bytes unchanged.
    std::ofstream(fixture.configFolder() / "settings.json", std::ios::binary)
        << contents.toStdString();
    fixture.load();
    AppModel& model = fixture.model();
    QVERIFY(model.ready());
    QVERIFY(model.error().has_value());
    // The set-aside file name continues after "unreadable-", so only the start of the error is
    // compared.
    const std::string expected
        = message.toStdString() + " The file as it was is kept as settings.json.unreadable-";
    QVERIFY2(model.error()->starts_with(expected), model.error()->c_str());
    QCOMPARE(model.provider(), providerKept ? AIProvider::openAI : AIProvider::gemini);
    // A setting written now lands in a readable file; the next start says nothing.
    model.setAppearance(Appearance::light);
    // The restart reads the file that setAppearance just rewrote, so no error is reported and the
    // light appearance and provider persist.
    fixture.restart();
    fixture.load();
    QVERIFY(!fixture.model().error());
    QCOMPARE(fixture.model().appearance(), Appearance::light);
    QCOMPARE(fixture.model().provider(), providerKept ? AIProvider::openAI : AIProvider::gemini);
}

} // namespace norvail

NORVAIL_QT_TEST(norvail::AppModelTest);
#include "app_model_test.moc"
