/*
 * Checks the model's file flows (backups, removals, exports, the consent log and brief imports)
 * over fake controllers in a loaded fixture. FileHarness starts a flow with start(), which runs
 * only what the main thread has queued, so a test can see that a read or write still waits on a
 * worker and has changed nothing yet; fixture.settle() then runs the remaining work. Each failing
 * case is checked for its exact alert, read and cleared by takeError. Each is also checked for
 * leaving the open state, the file on disk or the typed import text as it was. Results that arrive
 * after a newer choice, or after another opportunity was opened, are shown to be dropped.
 */
#include "app/model/app_model.h"
#include "app/model/brief_file.h"
#include "app/model/export_operations.h"
#include "app/model/retention_operations.h"
#include "core/brief/brief_import.h"
#include "core/clock/clock.h"
#include "core/storage/backup_archive.h"
#include "core/storage/demo_replay.h"
#include "tests/support/file_mode.h"
#include "tests/support/qt/app_model_fixture.h"
#include "tests/support/qt/fake_controllers.h"
#include "tests/support/qt/qt_test_registry.h"

#include <QCoreApplication>
#include <QTest>
#include <fstream>
#include <iterator>

namespace norvail {

using test::AppModelFixture;
using test::FakeControllerFactory;

namespace {

// What `path` holds; empty when it is missing.
std::string contents(const std::filesystem::path& path)
{
    // Binary mode keeps the bytes exact for comparison; a missing file leaves the stream failed,
    // the iterator range empty and the result an empty string.
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

// The loaded model over fake controllers, with a lead open that holds one note.
struct FileHarness {
    // Declared before fixture because members are built in declaration order and fixture is given
    // this member's address.
    FakeControllerFactory factory;
    AppModelFixture fixture { &factory };
    // Owner of the continuations that QCoro::connect attaches in start(); it lives as long as the
    // harness.
    QObject context;

    FileHarness()
    {
        fixture.load();
        openLead("Acme");
    }
    AppModel& model() { return fixture.model(); }
    // Used by the constructor for Acme and later to open a second lead in the middle of a flow;
    // each lead gets one note with the same text.
    void openLead(std::string company)
    {
        fixture.run(model().createOpportunity(std::move(company), "Intake", Language::english));
        model().setNoteText("They answer every request by hand.");
        fixture.run(model().addNote());
    }
    // Starts a flow and runs only what the main thread has queued, never a worker job; the result
    // arrives in `out` once the test settles.
    template <typename T> void start(QCoro::Task<T> task, std::optional<T>& out)
    {
        // out is captured by reference, so the caller's variable must outlive the flow until it
        // settles.
        QCoro::connect(std::move(task), &context, [&out](T value) { out = std::move(value); });
        runMainThread();
    }
    void start(QCoro::Task<> task, bool& done)
    {
        QCoro::connect(std::move(task), &context, [&done] { done = true; });
        runMainThread();
    }
    static void runMainThread()
    {
        // Delivers events already posted, then processes what those raise; worker jobs held by the
        // fixture are not run here.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    // Starts a write: while only the main thread runs, the flow waits and `file` stays as it was.
    // Then settles. The write's result, or nothing when it did not wait for the worker.
    std::optional<bool> writeOnTheWorker(QCoro::Task<bool> task, const std::filesystem::path& file)
    {
        // Records whether the file existed and what it held, so any change made before settling
        // can be detected.
        const bool existed = std::filesystem::exists(file);
        const std::string before = contents(file);
        std::optional<bool> saved;
        start(std::move(task), saved);
        // waited is true only when the flow has no result yet and the file is untouched. For
        // example, a save that finished on the main thread sets saved at once, so waited is false
        // and nullopt comes back, failing a comparison against optional(true).
        const bool waited
            = !saved && std::filesystem::exists(file) == existed && contents(file) == before;
        fixture.settle();
        return waited ? saved : std::nullopt;
    }
    [[nodiscard]] std::string takeError()
    {
        std::string error = model().error().value_or("");
        model().setError(std::nullopt);
        return error;
    }
    [[nodiscard]] std::filesystem::path file(const char* name) const
    {
        // Paths go under the fixture's home directory, so each harness writes only there.
        return fixture.home() / name;
    }
};

} // namespace

class FileOperationsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aBackupIsWrittenAndReadByTheWorkerNotTheMainThread();
    void backupAndRestoreFailuresAreNamed();
    void removalsReachTheOpenOpportunityOnly();
    void exportsAreWrittenOnlyWhileTheirEvidenceHolds();
    void theConsentLogIsWrittenByTheWorker();
    void aBriefFileIsReadByTheWorker();
    void anUnreadableBriefIsNamedAndChangesNothing();
    void aBriefReadOvertakenByANewerChoiceOrOpeningIsDropped();
};

void FileOperationsTest::aBackupIsWrittenAndReadByTheWorkerNotTheMainThread()
{
    FileHarness h;
    const std::filesystem::path file = h.file("acme.json");
    // The file already exists and is readable by others (0644), so the 0600 check below shows the
    // saved file ends private all the same.
    std::ofstream(file) << "loose";
    std::filesystem::permissions(file, std::filesystem::perms(0644));

    QCOMPARE(h.writeOnTheWorker(RetentionOperations::saveBackup(h.model(), file), file),
        std::optional(true));
    QCOMPARE(test::fileMode(file), 0600u);
    QVERIFY(h.takeError().empty());

    // The outer optional is set when the flow finishes; the inner one is empty when the read
    // failed.
    std::optional<std::optional<OpportunityState>> read;
    h.start(RetentionOperations::readBackupCopy(h.model(), FileChoice { .path = file }), read);
    // Still unset after only main-thread work, so the read is waiting on a worker.
    QVERIFY(!read);
    h.fixture.settle();
    QVERIFY(read && *read);
    const OpportunityState& copy = **read;
    QCOMPARE(copy.company, std::string("Acme"));
    // The copy gets a fresh id rather than the open opportunity's, while its company and note come
    // through.
    QVERIFY(copy.id != h.model().state()->id);
    QCOMPARE(copy.sources.size(), std::size_t(1));
    QCOMPARE(copy.sources.front().text, std::string("They answer every request by hand."));
    QVERIFY(h.takeError().empty());
}

void FileOperationsTest::backupAndRestoreFailuresAreNamed()
{
    FileHarness h;
    // The parent folder does not exist, so the write fails and no file appears.
    const std::filesystem::path missing = h.file("missing") / "backup.json";
    QVERIFY(!h.fixture.run(RetentionOperations::saveBackup(h.model(), missing)));
    QVERIFY(h.takeError().starts_with("Could not save the backup: "));
    QVERIFY(!std::filesystem::exists(missing));

    const std::filesystem::path big = h.file("big.json");
    std::ofstream(big).close();
    // One byte past the backup limit, to reach the size refusal, whose message says the file was
    // not read.
    std::filesystem::resize_file(big, BackupArchive::maximumBytes + 1);
    const std::filesystem::path notBackup = h.file("other.json");
    std::ofstream(notBackup) << "{}";
    const std::filesystem::path broken = h.file("broken.json");
    // Cut-off JSON; like the empty object above it, it must give the damaged-file message.
    std::ofstream(broken) << "{\"fo";
    // A backup written by a later version: only its version number differs.
    std::string later = BackupArchive::encode(*h.model().state());
    // This check guards the replace below, since find returns npos if the encoding spells the
    // field differently.
    const std::string versionField = "\"version\": 1";
    QVERIFY(later.find(versionField) != std::string::npos);
    later.replace(later.find(versionField), versionField.size(), "\"version\": 2");
    const std::filesystem::path fromLater = h.file("later.json");
    std::ofstream(fromLater) << later;
    // An encoded copy of the initial demo, which restoring must refuse.
    const std::filesystem::path demo = h.file("demo.json");
    std::ofstream(demo) << BackupArchive::encode(
        DemoReplay::initial(Language::english, h.model().ids()));

    // Each refusal says what happened and what to do, never a case name or a parser's words.
    const std::string damaged
        = "This backup could not be restored: the file is not a complete Norvail backup: it may "
          "be damaged, cut short or another kind of JSON file. Choose the file that "
          "\u201cCreate full local backup\u2026\u201d saved.";
    const struct {
        const char* name;
        FileChoice chosen;
        std::string error;
        // exact demands the whole message; otherwise the alert must start with error and add more
        // after it.
        bool exact;
    } cases[] = {
        { "refused by the dialog", FileChoice { .path = std::nullopt, .refused = true },
            "This backup could not be restored: the chosen file is not a JSON backup. Choose the "
            ".json file that \u201cCreate full local backup\u2026\u201d saved.",
            true },
        { "cancelled", FileChoice {}, "", true },
        { "past the limit", FileChoice { .path = big },
            "This backup could not be restored: the file is larger than any Norvail backup (64 "
            "MB), "
            "so it was not read. Choose the file that \u201cCreate full local backup\u2026\u201d "
            "saved.",
            true },
        { "not a backup", FileChoice { .path = notBackup }, damaged, true },
        { "malformed", FileChoice { .path = broken }, damaged, true },
        { "from a later version", FileChoice { .path = fromLater },
            "This backup could not be restored: it was made by another version of Norvail, or it "
            "is not a backup of an opportunity. Restore it with the version that made it, or "
            "choose another backup.",
            true },
        { "a folder", FileChoice { .path = h.file("") },
            "This backup could not be restored: what was chosen is not a plain file. Choose the "
            "file that \u201cCreate full local backup\u2026\u201d saved.",
            true },
        { "missing", FileChoice { .path = missing },
            "This backup could not be restored: the file is no longer where it was chosen. "
            "Choose it again.",
            true },
        { "the fictional demo", FileChoice { .path = demo },
            "This backup is of the fictional demo and cannot be restored.", true },
    };
    // One harness serves every case because takeError clears the alert each time; no case may
    // produce a copy, and a cancelled choice must raise no alert.
    for (const auto& c : cases) {
        const std::optional<OpportunityState> copy
            = h.fixture.run(RetentionOperations::readBackupCopy(h.model(), c.chosen));
        QVERIFY2(!copy, c.name);
        const std::string error = h.takeError();
        if (c.exact)
            QVERIFY2(error == c.error, (std::string(c.name) + ": " + error).c_str());
        else
            QVERIFY2(error.starts_with(c.error) && error.size() > c.error.size(),
                (std::string(c.name) + ": " + error).c_str());
    }
}

void FileOperationsTest::removalsReachTheOpenOpportunityOnly()
{
    {
        // Each removal gets its own harness in its own scope, so both start from the Acme lead.
        FileHarness h;
        h.fixture.run(RetentionOperations::forgetTranscript(h.model()));
        QCOMPARE(h.model().state()->company, std::string("Acme"));
        QVERIFY(h.model().state()->sources.empty());
        QVERIFY(h.takeError().empty());
    }
    {
        FileHarness h;
        h.fixture.run(RetentionOperations::deleteOpportunity(h.model()));
        // With its only lead deleted, the model falls back to the demo and lists no opportunities.
        QVERIFY(h.model().state()->isDemo);
        QVERIFY(h.model().opportunities().empty());
        QVERIFY(h.takeError().empty());
    }
    // A call is paused first; while the pause runs, another opportunity is opened, and the
    // removal meant for the first one reaches neither.
    const struct {
        const char* name;
        QCoro::Task<> (*remove)(AppModel&);
    } removals[] = {
        { "forget", RetentionOperations::forgetTranscript },
        { "delete", RetentionOperations::deleteOpportunity },
    };
    for (const auto& removal : removals) {
        FileHarness h;
        // An engaged live controller makes the removal pause the call first, and hold keeps that
        // pause waiting.
        h.factory.live->isEngaged = true;
        h.factory.live->pausing.hold();
        // The empty continuation only starts the removal; its result is not needed.
        QCoro::connect(removal.remove(h.model()), &h.context, [] {});
        h.fixture.settle();
        // Exactly one pause is held, so the removal is stopped at that point.
        QVERIFY2(h.factory.live->pausing.waiting() == 1, removal.name);
        h.factory.live->isEngaged = false;
        h.openLead("Beta");
        // The pause is released only after Beta is open, so the removal resumes against a changed
        // model.
        h.factory.live->pausing.release();
        h.fixture.settle();
        // Beta is open with its note and both leads are still listed, so the removal reached
        // neither.
        QVERIFY2(h.model().state()->company == "Beta", removal.name);
        QVERIFY2(h.model().state()->sources.size() == 1, removal.name);
        QVERIFY2(h.model().opportunities().size() == 2, removal.name);
        QVERIFY2(h.takeError().empty(), removal.name);
    }
}

void FileOperationsTest::exportsAreWrittenOnlyWhileTheirEvidenceHolds()
{
    FileHarness h;
    h.model().exportBrief(BriefAudience::internal, BriefFile::markdown);
    const ExportDraft draft = *h.model().exportDraft();
    // A draft checked against the record it was built from is ready before any file is chosen.
    QCOMPARE(ExportOperations::check(h.model(), draft, "Edited brief"),
        ExportOperations::ExportCheck::ready);

    const std::filesystem::path file = h.file("brief.md");
    QCOMPARE(
        h.writeOnTheWorker(ExportOperations::save(h.model(), draft, "Edited brief", file), file),
        std::optional(true));
    QCOMPARE(contents(file), std::string("Edited brief"));
    QCOMPARE(test::fileMode(file), 0600u);
    QVERIFY(h.takeError().empty());

    // A failed write names its reason after the export's own words.
    QVERIFY(!h.fixture.run(
        ExportOperations::save(h.model(), draft, "Edited brief", h.file("missing") / "b.md")));
    // The alert must carry a reason after its fixed prefix, not the prefix alone.
    const std::string failure = h.takeError();
    QVERIFY2(failure.starts_with("Could not save this export: ")
            && failure.size() > std::string_view("Could not save this export: ").size(),
        failure.c_str());

    // A JSON export must be an object or an array.
    h.model().exportBrief(BriefAudience::internal, BriefFile::json);
    const ExportDraft json = *h.model().exportDraft();
    // A bare number is valid JSON but is neither an object nor an array, so it is refused with an
    // alert, while an empty array passes.
    QCOMPARE(
        ExportOperations::check(h.model(), json, "42"), ExportOperations::ExportCheck::refused);
    QVERIFY(h.takeError().starts_with("Could not save this export: "));
    QCOMPARE(ExportOperations::check(h.model(), json, "[]"), ExportOperations::ExportCheck::ready);

    // A changed record: the draft is stale before a destination is asked, and nothing is written
    // when it went stale while one was chosen.
    QVERIFY(h.fixture.run(h.model().send(commands::Rename { "Acme", "Claims" })));
    QCOMPARE(ExportOperations::check(h.model(), draft, "Edited brief"),
        ExportOperations::ExportCheck::stale);
    QCOMPARE(h.takeError(),
        std::string("The evidence changed after this preview. Prepare a fresh export and review "
                    "the changes."));
    const std::filesystem::path late = h.file("late.md");
    // save checks the draft again after a destination is known, so a stale draft writes nothing
    // and gets a message of its own.
    QVERIFY(!h.fixture.run(ExportOperations::save(h.model(), draft, "Edited brief", late)));
    QCOMPARE(h.takeError(),
        std::string("Evidence changed while choosing a destination. Reopen the export preview."));
    QVERIFY(!std::filesystem::exists(late));
}

void FileOperationsTest::theConsentLogIsWrittenByTheWorker()
{
    FileHarness h;
    const std::filesystem::path file = h.file("log.csv");
    QCOMPARE(h.writeOnTheWorker(
                 ExportOperations::saveConsentLog(h.model(), "recorded_at\n", file), file),
        std::optional(true));
    // The log is written exactly as given and ends at mode 0600.
    QCOMPARE(contents(file), std::string("recorded_at\n"));
    QCOMPARE(test::fileMode(file), 0600u);

    QVERIFY(!h.fixture.run(
        ExportOperations::saveConsentLog(h.model(), "recorded_at\n", h.file("missing") / "l.csv")));
    // A failed log write gives one fixed message, with no reason appended.
    QCOMPARE(
        h.takeError(), std::string("The consent log could not be exported. Nothing was changed."));
}

void FileOperationsTest::aBriefFileIsReadByTheWorker()
{
    FileHarness h;
    // Typed text is set first to show that it is kept until the read finishes, and only then
    // replaced.
    h.model().setImportText("typed before");
    const std::filesystem::path file = h.file("acme.md");
    const std::string text = "# Acme\nThey key in 300 claims a day by hand.\n";
    std::ofstream(file) << text;

    bool done = false;
    h.start(h.model().loadBriefFile(FileChoice { .path = file }), done);
    // After only main-thread work the load has not finished and the typed text is intact.
    QVERIFY(!done);
    QCOMPARE(h.model().importText(), std::string("typed before"));
    h.fixture.settle();
    QVERIFY(done);
    QCOMPARE(h.model().importText(), text);
    // A finished read also builds the import preview.
    QVERIFY(h.model().importPreview().has_value());
    QVERIFY(h.takeError().empty());
}

void FileOperationsTest::anUnreadableBriefIsNamedAndChangesNothing()
{
    FileHarness h;
    const std::filesystem::path large = h.file("large.md");
    // One byte over the import limit.
    std::ofstream(large) << std::string(BriefFormat::maximumImportBytes + 1, 'a');
    const std::filesystem::path latin1 = h.file("latin1.md");
    // The raw byte after Caf makes this text invalid UTF-8.
    std::ofstream(latin1) << "Caf\xE9 brief\n";

    const struct {
        const char* name;
        FileChoice chosen;
        std::string error;
    } cases[] = {
        { "past the limit", FileChoice { .path = large }, std::string(briefReadFailedText) },
        { "not UTF-8", FileChoice { .path = latin1 }, std::string(briefReadFailedText) },
        { "missing", FileChoice { .path = h.file("missing.md") },
            std::string(briefReadFailedText) },
        { "refused by the dialog", FileChoice { .path = std::nullopt, .refused = true },
            std::string(briefReadFailedText) },
        { "cancelled", FileChoice {}, "" },
    };
    // Pins the shared failure text, so the four cases compared against it also check its wording.
    QCOMPARE(briefReadFailedText,
        std::string_view("Could not read this file. Use a UTF-8 text brief smaller than 256 KB."));
    for (const auto& c : cases) {
        // The typed text is reset for each case, so every case shows that it survives and that no
        // preview appears.
        h.model().setImportText("typed before");
        h.fixture.run(h.model().loadBriefFile(c.chosen));
        QVERIFY2(h.takeError() == c.error, c.name);
        QVERIFY2(h.model().importText() == "typed before", c.name);
        QVERIFY2(!h.model().importPreview(), c.name);
    }
}

void FileOperationsTest::aBriefReadOvertakenByANewerChoiceOrOpeningIsDropped()
{
    FileHarness h;
    // Each read then gets its own executor, so openings().back() right after start() names that
    // read's worker.
    h.fixture.separateOpenings();
    const std::filesystem::path older = h.file("older.md");
    std::ofstream(older) << "The older brief.\n";
    const std::filesystem::path large = h.file("large.md");
    std::ofstream(large) << std::string(BriefFormat::maximumImportBytes + 1, 'a');
    const std::filesystem::path newer = h.file("newer.md");
    std::ofstream(newer) << "The newer brief.\n";

    // Each older read answers after the newest one and is dropped, a failed one without an alert.
    for (const std::filesystem::path& first : { older, large }) {
        h.model().setImportText("typed before");
        bool firstDone = false;
        bool secondDone = false;
        h.start(h.model().loadBriefFile(FileChoice { .path = first }), firstDone);
        // Holding on to the first read's worker lets the newer read be settled alone.
        const std::shared_ptr<test::ManualExecutor> firstWorker = h.fixture.openings().back();
        h.start(h.model().loadBriefFile(FileChoice { .path = newer }), secondDone);
        // Runs every executor except the first read's, so the newer read answers first.
        h.fixture.settle([&](const test::ManualExecutor& e) { return &e != firstWorker.get(); });
        QVERIFY(secondDone && !firstDone);
        QCOMPARE(h.model().importText(), std::string("The newer brief.\n"));
        // Now the older read answers; its text, or in the large case its failure, is dropped
        // without touching the import text or raising an alert.
        h.fixture.settle();
        QVERIFY(firstDone);
        QCOMPARE(h.model().importText(), std::string("The newer brief.\n"));
        QVERIFY(h.takeError().empty());
    }

    // Another opportunity opened while the file is read: neither gets the brief.
    const std::string acme = h.model().state()->id;
    h.model().setImportText("typed before");
    bool read = false;
    h.start(h.model().loadBriefFile(FileChoice { .path = older }), read);
    const std::shared_ptr<test::ManualExecutor> reader = h.fixture.openings().back();
    bool opened = false;
    h.start(h.model().createOpportunity("Beta", "Claims", Language::english), opened);
    // The opening finishes while the read is still held.
    h.fixture.settle([&](const test::ManualExecutor& e) { return &e != reader.get(); });
    QVERIFY(opened && !read);
    h.fixture.settle();
    QVERIFY(read);
    QCOMPARE(h.model().state()->company, std::string("Beta"));
    // The new opportunity starts with no import text, and Acme keeps the text typed before the
    // read, not the file's.
    QCOMPARE(h.model().importText(), std::string());
    QCOMPARE(h.model().importDrafts().at(acme), std::string("typed before"));
    QVERIFY(h.takeError().empty());
}

} // namespace norvail

NORVAIL_QT_TEST(norvail::FileOperationsTest);
#include "file_operations_test.moc"
