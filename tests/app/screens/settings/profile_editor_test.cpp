#include "app/design/app_type.h"
#include "app/design/status_pill.h"
#include "platform/storage/consultant_profile_store.h"
#include "tests/app/screens/settings/settings_tests.h"
#include "tests/support/qt/qt_test_registry.h"

#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>
#include <QTest>
#include <fstream>

using namespace norvail;
using test::ShownSettings;

namespace {

QString repeated(const QString& unit, int times)
{
    QString out;
    for (int i = 0; i < times; ++i)
        out += unit;
    return out;
}

QPlainTextEdit* editor(ShownSettings& shown)
{
    return shown.find<QPlainTextEdit>("profile.editor");
}

QString label(ShownSettings& shown, const char* name)
{
    auto* found = shown.find<QLabel>(QString::fromLatin1(name));
    return found->isVisibleTo(shown.page.get()) ? found->text() : QString();
}

void writeFile(const std::filesystem::path& path, std::size_t bytes)
{
    std::ofstream(path, std::ios::binary) << std::string(bytes, 'a');
}

} // namespace

void ProfileEditorTest::initTestCase()
{
    AppType::registerFonts();
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

void ProfileEditorTest::theMeasureShowsWhatIsSent()
{
    ShownSettings shown;
    QCOMPARE(label(shown, "profile.measure"),
        QStringLiteral("0 / 8,000 characters · 0 / 16,384 bytes sent"));
    QCOMPARE(shown.find<StatusPill>("profile.pill")->text(), QStringLiteral("No profile yet"));
    QVERIFY(!shown.button("profile.save")->isEnabled());

    const struct {
        QString text;
        QString measure;
        QString tooLong;
    } cases[] = {
        { repeated(QStringLiteral("€"), 6000),
            QStringLiteral("5,461 / 8,000 characters · 16,383 / 16,384 bytes sent"),
            QStringLiteral("Too long: only the first 5461 characters are sent.") },
        { repeated(QStringLiteral("👍🏽"), 3000),
            QStringLiteral("2,048 / 8,000 characters · 16,384 / 16,384 bytes sent"),
            QStringLiteral("Too long: only the first 2048 characters are sent.") },
        { repeated(QStringLiteral("a"), 8001),
            QStringLiteral("8,000 / 8,000 characters · 8,000 / 16,384 bytes sent"),
            QStringLiteral("Too long: only the first 8000 characters are sent.") },
        // Line endings of a Windows file are not counted against the limits.
        { repeated(QStringLiteral("€\r\n"), 4000),
            QStringLiteral("7,999 / 8,000 characters · 15,999 / 16,384 bytes sent"), QString() },
    };
    for (const auto& c : cases) {
        editor(shown)->setPlainText(c.text);
        QCOMPARE(label(shown, "profile.measure"), c.measure);
        QCOMPARE(label(shown, "profile.tooLong"), c.tooLong);
        QCOMPARE(shown.find<QLabel>("profile.measure")->property("tooLong").toBool(),
            !c.tooLong.isEmpty());
    }
    QCOMPARE(label(shown, "profile.unsaved"), QStringLiteral("Unsaved changes"));
    editor(shown)->clear();
    QVERIFY(label(shown, "profile.unsaved").isEmpty());
}

void ProfileEditorTest::savingKeepsWhatCanBeLoadedAgain()
{
    ShownSettings shown;
    // A profile too large to be read back is refused and stays in the editor.
    const QString huge(262'145, QLatin1Char('a'));
    editor(shown)->setPlainText(huge);
    shown.button("profile.save")->click();
    QCOMPARE(shown.takeError().value_or(""),
        std::string("Could not save your expertise profile: The profile file is larger than 256 "
                    "KB. Shorten it, then reload."));
    QCOMPARE(editor(shown)->toPlainText(), huge);
    QVERIFY(shown.button("profile.save")->isEnabled());
    QVERIFY(!std::filesystem::exists(shown.fixture.storageFolder() / "consultant-profile.md"));

    editor(shown)->setPlainText(QStringLiteral("Ten years of claims automation.\n  "));
    shown.button("profile.save")->click();
    QVERIFY(!shown.takeError());
    QCOMPARE(label(shown, "profile.note"),
        QStringLiteral("Saved on this computer. The next call plan and recap use it."));
    QCOMPARE(shown.find<StatusPill>("profile.pill")->text(), QStringLiteral("Profile saved"));
    QVERIFY(!shown.button("profile.save")->isEnabled());
    // The file keeps exactly what was typed.
    QCOMPARE(ConsultantProfileStore(shown.fixture.storageFolder()).load(),
        std::string("Ten years of claims automation.\n  "));

    // Returning to Settings starts from the model's profile.
    shown.show();
    QCOMPARE(editor(shown)->toPlainText(), QStringLiteral("Ten years of claims automation.\n  "));
    QVERIFY(label(shown, "profile.note").isEmpty());
}

void ProfileEditorTest::reloadAsksBeforeDiscarding()
{
    ShownSettings shown;
    shown.button("profile.reload")->click();
    QCOMPARE(label(shown, "profile.note"), QStringLiteral("No saved profile file yet."));

    ConsultantProfileStore(shown.fixture.storageFolder()).save("Saved text");
    editor(shown)->setPlainText(QStringLiteral("Unsaved"));
    shown.button("profile.reload")->click();
    shown.answer("profile.reloadConfirmation", QStringLiteral("Keep editing"));
    QCOMPARE(editor(shown)->toPlainText(), QStringLiteral("Unsaved"));

    shown.button("profile.reload")->click();
    shown.answer("profile.reloadConfirmation", QStringLiteral("Discard changes and reload"));
    QCOMPARE(editor(shown)->toPlainText(), QStringLiteral("Saved text"));
    QCOMPARE(label(shown, "profile.note"),
        QStringLiteral("Unsaved changes were discarded. Reloaded from the saved file."));
    QCOMPARE(shown.find<StatusPill>("profile.pill")->text(), QStringLiteral("Profile saved"));
}

void ProfileEditorTest::importIsBoundedAndRevealShowsTheFile()
{
    ShownSettings shown;
    const std::filesystem::path fits = shown.fixture.home() / "fits.md";
    const std::filesystem::path over = shown.fixture.home() / "over.md";
    writeFile(fits, 262'144);
    writeFile(over, 262'145);

    shown.dialogs.answerPath(over);
    shown.button("profile.import")->click();
    QCOMPARE(shown.takeError().value_or(""),
        std::string("Could not import this file: The profile file is larger than 256 KB. Shorten "
                    "it, then reload."));
    QVERIFY(editor(shown)->toPlainText().isEmpty());
    QVERIFY(shown.dialogs.requests()
                .back()
                .nameFilters.join(QLatin1Char(';'))
                .contains(QStringLiteral("*.md")));
    QVERIFY(shown.dialogs.requests().back().kinds.extensions.contains(QStringLiteral("md")));

    shown.dialogs.answerPath(fits);
    shown.button("profile.import")->click();
    QVERIFY(!shown.takeError());
    QCOMPARE(editor(shown)->toPlainText().size(), 262'144);
    QCOMPARE(
        label(shown, "profile.note"), QStringLiteral("Imported fits.md. Review it, then Save."));
    QCOMPARE(label(shown, "profile.unsaved"), QStringLiteral("Unsaved changes"));

    // Cancelling changes nothing.
    shown.button("profile.import")->click();
    QCOMPARE(editor(shown)->toPlainText().size(), 262'144);

    shown.button("profile.show")->click();
    QCOMPARE(shown.reveal.revealed.size(), std::size_t { 1 });
    QCOMPARE(
        shown.reveal.revealed.front(), shown.fixture.storageFolder() / "consultant-profile.md");
    QCOMPARE(label(shown, "profile.location"),
        QStringLiteral("Stored at ~/data/Norvail/consultant-profile.md, readable only by your "
                       "account. It is never used as evidence about the lead."));
}

NORVAIL_QT_TEST(ProfileEditorTest);
