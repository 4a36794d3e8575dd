/*
 * Drives a ConsentView built over a fixture's model through its named child widgets. It checks
 * what the view shows and what it writes to the consent book, the settings, the clipboard and
 * exported files. Section owns the fixture and writes the fold setting before it builds the view.
 * It also gives each test lookup, typing and picker helpers that throw std::logic_error when a
 * named widget, item or person is missing, so a wrong name fails the test instead of dereferencing
 * null. Each slot builds its own Section, so no model or view state carries from one test to the
 * next. File dialogs come from the fixture's fake, whose recorded requests and scripted answer
 * path the export test reads and sets.
 */
#include "app/design/app_type.h"
#include "app/design/disclosure.h"
#include "app/design/elided_text.h"
#include "app/design/palette.h"
#include "app/design/status_pill.h"
#include "app/design/symbol_label.h"
#include "app/model/app_model.h"
#include "app/screens/consent/consent_view.h"
#include "platform/consent/consent_store.h"
#include "platform/settings/settings_keys.h"
#include "platform/settings/settings_store.h"
#include "tests/support/file_mode.h"
#include "tests/support/qt/app_model_fixture.h"
#include "tests/support/qt/fake_file_dialogs.h"
#include "tests/support/qt/qt_test_registry.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <fstream>
#include <sstream>

namespace norvail {

using test::AppModelFixture;

namespace {

// A consent section over a loaded model, unfolded unless asked otherwise.
struct Section {
    // Mutable so the const helpers below can still reach the model and settings through the
    // fixture.
    mutable AppModelFixture fixture;
    // Bound from fixture, so fixture must stay declared above it: members are built in declaration
    // order, and a reordering would bind to an unbuilt fixture.
    test::FakeFileDialogs& dialogs = fixture.fileDialogs();
    // Declared last, so it is destroyed first, before the fixture whose model and dialogs it was
    // built over.
    std::unique_ptr<ConsentView> view;

    // The setting is written before loading and before the view exists, so the view starts folded
    // or unfolded from it; load=false leaves the store unloaded so its loading problem shows.
    explicit Section(bool expanded = true, bool load = true)
    {
        fixture.settings().setBoolean(SettingsKeys::consentSectionExpanded, expanded);
        if (load)
            fixture.load();
        view = std::make_unique<ConsentView>(fixture.model(), &dialogs);
        // A tall window keeps every part of the unfolded section laid out, so isVisible and
        // position checks reflect the layout rather than clipping.
        view->resize(900, 3000);
        view->show();
    }

    // Looks a child up by object name anywhere below the view and throws when it is absent, so a
    // misspelt name fails loudly instead of returning null.
    template <typename T> T* find(const QString& name) const
    {
        T* found = view->findChild<T*>(name);
        if (found == nullptr)
            throw std::logic_error("no child " + name.toStdString());
        return found;
    }
    QPushButton* button(const QString& name) const { return find<QPushButton>(name); }
    const ConsentBook& book() const { return fixture.model().consent().book(); }
    // Clears the field, then sends real key clicks one character at a time, so the view reacts to
    // each keystroke as it would to typing.
    void type(const QString& name, const QString& text) const
    {
        auto* edit = find<QLineEdit>(name);
        edit->clear();
        QTest::keyClicks(edit, text);
    }
    // Picks an item by its visible text and throws if the picker lacks it.
    void choose(const QString& picker, const QString& item) const
    {
        auto* box = find<QComboBox>(picker);
        const int index = box->findText(item);
        if (index < 0)
            throw std::logic_error("no item " + item.toStdString());
        box->setCurrentIndex(index);
        // QComboBox::setCurrentIndex never emits activated, which Qt sends only for a user's
        // choice; emitting it by hand makes the view react as it would to a pick.
        Q_EMIT box->activated(index);
    }
    // Collects the text of every QLabel with this object name, in findChildren order; an empty
    // name matches every label, which the typing test relies on.
    QStringList texts(const QString& name) const
    {
        QStringList out;
        for (QLabel* label : view->findChildren<QLabel*>(name))
            out << label->text();
        return out;
    }
    QStringList items(const QString& picker) const
    {
        QStringList out;
        auto* box = find<QComboBox>(picker);
        for (int i = 0; i < box->count(); ++i)
            out << box->itemText(i);
        return out;
    }
    // Types then clicks; a blank or whitespace-only name leaves the add button disabled, so the
    // click then does nothing.
    void addPerson(const QString& name) const
    {
        type(QStringLiteral("people.name"), name);
        button(QStringLiteral("people.add"))->click();
    }
    void saveName(const QString& name) const
    {
        type(QStringLiteral("consent.yourName"), name);
        button(QStringLiteral("consent.saveName"))->click();
    }
    // Returns the first person whose stored name matches exactly; names are stored trimmed, so
    // callers pass the trimmed form.
    std::string idOf(const std::string& name) const
    {
        for (const ConsentPerson& entry : book().people)
            if (entry.name == name)
                return entry.id;
        throw std::logic_error("no person " + name);
    }
};

// Reads the whole file as raw bytes, so line endings and any old content are compared as written.
std::string contents(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

} // namespace

class ConsentViewTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Fonts are registered once before any test slot builds a view.
    void initTestCase() { AppType::registerFonts(); }
    void theHeaderWarnsCopiesWordingAndFolds();
    void aProblemDisablesEverythingButTheHeader();
    void theNoticeEditorCountsPublishesAndRaisesTheMinimum();
    void requestMessagesCopyTheWholeText();
    void peopleAreAddedDecidedAndWithdrawn();
    void theRecordFormAndTheLogFilterShowTheirTitles();
    void theSignalTogglesFollowTheChosenNotice();
    void theLogListsAndExportsAPrivateCSV();
    void readinessListsGapsAndOwnConsentClearsThem();
    void typingAndTickingKeepWhatIsOpenAndFocused();
};

void ConsentViewTest::theHeaderWarnsCopiesWordingAndFolds()
{
    // Starts folded, so only the header is on screen and the body must be hidden.
    Section section(/*expanded=*/false);
    // The starter notice speaks of facial cues and tone of voice.
    QVERIFY(section.find<QWidget>("consent.overstates")->isVisible());
    QCOMPARE(section.find<SymbolLabel>("consent.overstatesWarning")->property("symbol").toString(),
        QStringLiteral("exclamationmark.triangle"));
    QCOMPARE(section.find<SymbolLabel>("notice.draftWarning")->property("symbol").toString(),
        QStringLiteral("exclamationmark.bubble"));
    QCOMPARE(section.find<StatusPill>("consent.versionPill")->text(),
        QStringLiteral("Notice version 1"));
    QVERIFY(!section.find<QWidget>("consent.body")->isVisible());

    // Copying puts the full starter notice on the clipboard and relabels the button until another
    // copy happens.
    section.button("consent.copyWording")->click();
    const QString copied = QGuiApplication::clipboard()->text();
    QVERIFY(copied.startsWith(QStringLiteral(
        "Norvail helps your host run a better call. It turns this call into text on your host's "
        "computer and sends")));
    QVERIFY(copied.contains(QStringLiteral(
        " at any time.\n\nNorvail transcribes the conversation locally, on your host's computer. "
        "The transcript and your host's notes are saved on that computer. ")));
    QCOMPARE(section.button("consent.copyWording")->text(), QStringLiteral("Copied"));

    // Unfolding changes the button text and writes the new state back to the settings key the
    // constructor set to false.
    QPushButton* toggle = section.button("consent.toggle");
    QCOMPARE(toggle->text(), QStringLiteral("Show notice, people, log and readiness"));
    toggle->click();
    QVERIFY(section.find<QWidget>("consent.body")->isVisible());
    QCOMPARE(toggle->text(), QStringLiteral("Hide consent records"));
    QCOMPARE(section.fixture.settings().boolean(SettingsKeys::consentSectionExpanded), true);

    // A notice without the unused cues lifts the warning.
    section.find<QLineEdit>("notice.name")->setText(QStringLiteral("Call notice"));
    // Replacing both texts with wording that names no cues, then publishing, hides the warning and
    // moves the pill from version 1 to 2.
    section.find<QPlainTextEdit>("notice.short")->setPlainText(QStringLiteral("We transcribe."));
    section.find<QPlainTextEdit>("notice.details")->setPlainText(QStringLiteral("Text only."));
    section.button("consent.publish")->click();
    QVERIFY(!section.find<QWidget>("consent.overstates")->isVisible());
    QCOMPARE(section.find<StatusPill>("consent.versionPill")->text(),
        QStringLiteral("Notice version 2"));
}

void ConsentViewTest::aProblemDisablesEverythingButTheHeader()
{
    // Before the log loads the store reports it is still loading.
    Section section(/*expanded=*/true, /*load=*/false);
    auto* problem = section.find<SymbolLabel>("consent.problem");
    QCOMPARE(problem->text(), QString::fromUtf8(ConsentStore::loadingText.data()));
    QCOMPARE(problem->property("symbol").toString(), QStringLiteral("exclamationmark.triangle"));
    QCOMPARE(problem->label()->textColor(), Palette::of(*problem).orange());
    // The body is disabled while loading, but the header toggle is not.
    QVERIFY(!section.find<QWidget>("consent.body")->isEnabled());
    QVERIFY(section.button("consent.toggle")->isEnabled());
    // The Section started unfolded, so this single click folding it shows the toggle still works
    // while the body is disabled.
    section.button("consent.toggle")->click();
    QVERIFY(!section.view->expanded());

    // Loading after the view exists clears the problem and enables the body; the same problem
    // pointer is reused, so the label was updated in place.
    section.fixture.load();
    QVERIFY(!problem->isVisible());
    QVERIFY(section.find<QWidget>("consent.body")->isEnabled());
    // The loaded notice replaced the starter draft.
    QCOMPARE(section.view->draft().version, 1);
}

void ConsentViewTest::theNoticeEditorCountsPublishesAndRaisesTheMinimum()
{
    Section section;
    auto* name = section.find<QLineEdit>("notice.name");
    name->setText(QStringLiteral("  Acme notice  "));
    // The name is 15 characters with two spaces on each side, yet the caption counts 11 against
    // 60, so surrounding spaces are not counted.
    QCOMPARE(section.find<QLabel>("notice.nameCaption")->text(), QStringLiteral("Name · 11/60"));

    // 400 characters are fine; 401 turn the counter orange and block publication.
    auto* shortText = section.find<QPlainTextEdit>("notice.short");
    // 400 is the last allowed length; 401 sets the caption's over property, disables publishing
    // and shows the invalid notice.
    shortText->setPlainText(QString(400, QLatin1Char('a')));
    QVERIFY(!section.find<QLabel>("notice.shortCaption")->property("over").toBool());
    QVERIFY(section.button("consent.publish")->isEnabled());
    shortText->setPlainText(QString(401, QLatin1Char('a')));
    QVERIFY(section.find<QLabel>("notice.shortCaption")->property("over").toBool());
    QVERIFY(!section.button("consent.publish")->isEnabled());
    QVERIFY(section.find<QLabel>("notice.invalid")->isVisible());

    // Discard brings back the stored notice; adding spaces to it changes nothing.
    section.button("notice.discard")->click();
    shortText->setPlainText(shortText->toPlainText() + QStringLiteral("   "));
    QVERIFY(!section.button("consent.publish")->isEnabled());
    QVERIFY(!section.button("notice.discard")->isEnabled());

    // Two publishes add versions 2 and 3 to the starter version 1, giving three notices.
    for (const QString& text :
        { QStringLiteral("Second notice"), QStringLiteral("Third notice") }) {
        name->setText(text);
        section.button("consent.publish")->click();
    }
    QCOMPARE(section.book().notices.size(), std::size_t { 3 });
    QCOMPARE(section.items("notice.minimum"),
        (QStringList { QStringLiteral("Version 1"), QStringLiteral("Version 2"),
            QStringLiteral("Version 3") }));
    // Raise stays disabled until a version other than the one shown first is picked.
    QVERIFY(!section.button("notice.raiseMinimum")->isEnabled());
    section.choose("notice.minimum", QStringLiteral("Version 2"));
    QVERIFY(section.button("notice.raiseMinimum")->isEnabled());
    section.button("notice.raiseMinimum")->click();
    QCOMPARE(section.book().minimumAcceptedVersion, 2);
    QCOMPARE(section.find<StatusPill>("notice.pill")->text(),
        QStringLiteral("Version 3 · minimum accepted 2"));
    // Once the minimum is 2, version 1 leaves the picker and its history entry is marked as no
    // longer accepted.
    QCOMPARE(section.items("notice.minimum"),
        (QStringList { QStringLiteral("Version 2"), QStringLiteral("Version 3") }));
    const QString oldest = section.find<Disclosure>("notice.history.1")->title();
    QVERIFY2(oldest.endsWith(QStringLiteral(" · no longer accepted")), qPrintable(oldest));

    // A material change makes the new version the minimum at once.
    name->setText(QStringLiteral("Fourth notice"));
    // Publishing with material ticked moves the minimum to the new version 4, and the box unticks
    // itself so the next publish is not material by default.
    section.find<QCheckBox>("notice.material")->setChecked(true);
    section.button("consent.publish")->click();
    QCOMPARE(section.find<StatusPill>("notice.pill")->text(),
        QStringLiteral("Version 4 · minimum accepted 4"));
    QVERIFY(!section.find<QCheckBox>("notice.material")->isChecked());
}

void ConsentViewTest::requestMessagesCopyTheWholeText()
{
    Section section;
    auto* email = section.find<ElidedText>("messages.email");
    // Without a saved name the request texts refer to the consultant as "your host".
    QVERIFY(email->text().contains(QStringLiteral("your host")));
    section.button("messages.copy.email")->click();
    QCOMPARE(QGuiApplication::clipboard()->text(), email->text());
    QCOMPARE(section.button("messages.copy.email")->text(), QStringLiteral("Copied"));
    // Only one copy button reads Copied at a time; pressing another resets the first to Copy.
    section.button("messages.copy.meetingChat")->click();
    QCOMPARE(section.button("messages.copy.email")->text(), QStringLiteral("Copy"));
    QCOMPARE(section.button("messages.copy.meetingChat")->text(), QStringLiteral("Copied"));

    // With a saved name the texts use it.
    section.saveName(QStringLiteral("Dana"));
    QVERIFY(!section.find<ElidedText>("messages.booking")
                 ->text()
                 .contains(QStringLiteral("your host")));
}

void ConsentViewTest::peopleAreAddedDecidedAndWithdrawn()
{
    Section section;
    // Adding is disabled both for an empty field and for one holding only spaces.
    QVERIFY(!section.button("people.add")->isEnabled());
    section.type("people.name", QStringLiteral("   "));
    QVERIFY(!section.button("people.add")->isEnabled());
    // The stored name is trimmed, no contact is set, and the field empties after a successful add.
    section.addPerson(QStringLiteral("  Ana Ruiz  "));
    QCOMPARE(section.book().people.back().name, std::string("Ana Ruiz"));
    QVERIFY(!section.book().people.back().contact);
    QVERIFY(section.find<QLineEdit>("people.name")->text().isEmpty());

    // A duplicate name, ignoring case, is refused and stays in its field.
    section.addPerson(QStringLiteral("ana ruiz"));
    QVERIFY(section.fixture.model().error().has_value());
    QVERIFY(section.fixture.model().error()->starts_with("Someone in the consent list already"));
    QCOMPARE(section.find<QLineEdit>("people.name")->text(), QStringLiteral("ana ruiz"));
    // The error is cleared by hand, so later error checks see only errors raised after this point.
    section.fixture.model().setError(std::nullopt);

    const QString ana = QString::fromStdString(section.idOf("Ana Ruiz"));
    auto* row = section.find<QWidget>(QStringLiteral("people.row.%1").arg(ana));
    auto* withdraw = row->findChild<QToolButton*>("people.withdraw");
    // Withdrawing is disabled while the person has no records.
    QVERIFY(!withdraw->isEnabled());

    QVERIFY(!section.button("record.save")->isEnabled());
    section.choose("record.person", QStringLiteral("Ana Ruiz"));
    // Choosing Spoken only shows its warning; the record is then switched to Email reply and saved
    // with voice unticked.
    section.choose("record.channel", QStringLiteral("Spoken only"));
    QVERIFY(section.find<QLabel>("record.spokenWarning")->isVisible());
    section.choose("record.channel", QStringLiteral("Email reply"));
    section.find<QCheckBox>("record.signal.voice")->setChecked(false);

    // A note over 200 characters is refused and kept.
    const QString longNote(201, QLatin1Char('n'));
    section.find<QLineEdit>("record.note")->setText(longNote);
    // A 201-character note is refused: the error is set, the note stays in its field and no record
    // is added.
    section.button("record.save")->click();
    QVERIFY(section.fixture.model().error().has_value());
    QCOMPARE(section.find<QLineEdit>("record.note")->text(), longNote);
    QVERIFY(section.book().records.empty());
    section.fixture.model().setError(std::nullopt);

    section.find<QLineEdit>("record.note")->setText(QStringLiteral("Replied to the invite"));
    section.button("record.save")->click();
    QVERIFY(!section.fixture.model().error());
    QCOMPARE(section.book().records.size(), std::size_t { 1 });
    QVERIFY(section.find<QLineEdit>("record.note")->text().isEmpty());
    // The row is looked up afresh rather than reused, since saving rebuilds the rows.
    row = section.find<QWidget>(QStringLiteral("people.row.%1").arg(ana));
    // Email reply counts as agreement in writing for face, while the unticked voice signal stays
    // unrecorded.
    QCOMPARE(row->findChild<QLabel*>("people.status")->text(),
        QStringLiteral("Face: Agreed in writing · Voice: No consent recorded"));

    withdraw = row->findChild<QToolButton*>("people.withdraw");
    QVERIFY(withdraw->isEnabled());
    QStringList items;
    for (QAction* action : withdraw->menu()->actions())
        items << action->text();
    // The withdraw menu offers one entry per channel, in this order.
    QCOMPARE(items,
        (QStringList { QStringLiteral("Withdrawn via booking form or invite"),
            QStringLiteral("Withdrawn via email reply"),
            QStringLiteral("Withdrawn via meeting chat"),
            QStringLiteral("Withdrawn via meeting app"),
            QStringLiteral("Withdrawn via in norvail (consultant)"),
            QStringLiteral("Withdrawn via spoken only") }));
    // The rows are rebuilt while the menu's action is still sending: the old row, its menu and
    // the action go only once the signal has returned.
    const QPointer<QWidget> sendingRow = row;
    // Entry 1 is the email reply withdrawal. The old row survives the trigger because its deletion
    // is deferred, and it disappears only once the DeferredDelete events are delivered.
    withdraw->menu()->actions().at(1)->trigger();
    QVERIFY(sendingRow);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!sendingRow);
    row = section.find<QWidget>(QStringLiteral("people.row.%1").arg(ana));
    QCOMPARE(row->findChild<QLabel*>("people.status")->text(),
        QStringLiteral("Face: Withdrawn · Voice: No consent recorded"));
    // After withdrawal face reads Withdrawn and the withdraw button is disabled again, since
    // nothing agreed is left to withdraw.
    QVERIFY(!row->findChild<QToolButton*>("people.withdraw")->isEnabled());

    // The consultant's own entry shows as " (you)".
    section.saveName(QStringLiteral("Dana"));
    // Saving the consultant's name adds an entry for them to the record person picker.
    QVERIFY(section.items("record.person").contains(QStringLiteral("Dana (you)")));
}

void ConsentViewTest::theRecordFormAndTheLogFilterShowTheirTitles()
{
    Section section;
    // Each row pairs the visible title text with the object name of the control it must label.
    const struct {
        const char* title;
        const char* control;
    } titles[] = {
        { "Person", "record.person" },
        { "Decision", "record.decision" },
        { "Where", "record.channel" },
        { "Notice version", "record.version" },
        { "When", "record.when" },
        { "Show", "log.filter" },
    };
    const QList<QLabel*> labels = section.view->findChildren<QLabel*>();
    for (const auto& row : titles) {
        const QString title = QString::fromLatin1(row.title);
        auto* control = section.find<QWidget>(QString::fromLatin1(row.control));
        // A title matches only when both its text equals the title and its buddy is this control,
        // so the same text labelling another widget does not count.
        const auto titleOf = std::ranges::find_if(labels, [&](const QLabel* label) {
            return label->text() == title && label->buddy() == control;
        });
        QVERIFY2(titleOf != labels.end(), row.title);
        QLabel* label = *titleOf;
        QVERIFY2(label->isVisible(), row.title);
        QCOMPARE(control->accessibleName(), title);
        // On the control's left, on its line.
        const QRect titleArea(label->mapTo(section.view.get(), QPoint()), label->size());
        const QRect controlArea(control->mapTo(section.view.get(), QPoint()), control->size());
        // The title must end left of the control, and its vertical centre must fall within the
        // control's top and bottom.
        QVERIFY2(titleArea.right() < controlArea.left(), row.title);
        QVERIFY2(titleArea.center().y() >= controlArea.top()
                && titleArea.center().y() <= controlArea.bottom(),
            row.title);
    }

    // The titled pickers work as before: choosing by keyboard narrows the log.
    section.addPerson(QStringLiteral("Ana Ruiz"));
    auto* filter = section.find<QComboBox>("log.filter");
    filter->setFocus();
    // One step down from the current filter entry lands on the only person added.
    QTest::keyClick(filter, Qt::Key_Down);
    QCOMPARE(filter->currentText(), QStringLiteral("Ana Ruiz"));
}

void ConsentViewTest::theSignalTogglesFollowTheChosenNotice()
{
    Section section;
    // Returns the texts of the visible signal boxes sorted left to right by their x in view
    // coordinates; hidden boxes are left out.
    const auto order = [&section] {
        std::vector<std::pair<int, QString>> shown;
        for (const char* name : { "record.signal.face", "record.signal.voice" }) {
            auto* box = section.find<QCheckBox>(QString::fromLatin1(name));
            if (box->isVisible())
                shown.emplace_back(box->mapTo(section.view.get(), QPoint()).x(), box->text());
        }
        std::ranges::sort(shown);
        QStringList texts;
        for (const auto& [x, text] : shown)
            texts << text;
        return texts;
    };
    const QString face = QStringLiteral("Face (expressions and gaze)");
    const QString voice = QStringLiteral("Voice (tone)");
    QCOMPARE(order(), (QStringList { face, voice }));

    // A notice listing voice before face, and one covering voice alone.
    const std::optional<std::string> refused
        = section.fixture.model().consent().update([](ConsentBook& changed) {
              ConsentNotice reversed = changed.notices.back();
              reversed.version = 2;
              reversed.signals = { ConsentSignal::voice, ConsentSignal::face };
              changed.notices.push_back(reversed);
              ConsentNotice voiceOnly = reversed;
              voiceOnly.version = 3;
              voiceOnly.signals = { ConsentSignal::voice };
              changed.notices.push_back(voiceOnly);
          });
    QVERIFY(!refused);
    // Pending events run before the version picker is searched for the new notices.
    QCoreApplication::processEvents();
    section.choose("record.version", QStringLiteral("Version 2"));
    // Positions are read once the row has been laid out again.
    QTRY_COMPARE(order(), (QStringList { voice, face }));
    section.choose("record.version", QStringLiteral("Version 3"));
    // A notice covering voice alone hides the face box, leaving one box.
    QTRY_COMPARE(order(), QStringList { voice });
    section.choose("record.version", QStringLiteral("Version 1"));
    QTRY_COMPARE(order(), (QStringList { face, voice }));
}

void ConsentViewTest::theLogListsAndExportsAPrivateCSV()
{
    Section section;
    // Exporting is disabled while the log has no records.
    QVERIFY(!section.button("consent.exportCSV")->isEnabled());
    section.addPerson(QStringLiteral("Ana Ruiz"));
    section.addPerson(QStringLiteral("Ben Ode"));
    section.choose("record.person", QStringLiteral("Ana Ruiz"));
    section.button("record.save")->click();
    // The record saved with the form's defaults is logged as Agreed by email reply on notice
    // version 1 with both signals.
    QCOMPARE(section.texts("log.first"), QStringList { QStringLiteral("Ana Ruiz · Agreed") });
    QVERIFY(
        section.texts("log.second")
            .front()
            .endsWith(QStringLiteral(
                " · Email reply · notice version 1 · Face (expressions and gaze), Voice (tone)")));

    // Narrowed to someone without records: nothing to list or export.
    section.choose("log.filter", QStringLiteral("Ben Ode"));
    // Filtering to a person with no records empties the list and disables export, even though
    // others have records.
    QVERIFY(section.texts("log.first").isEmpty());
    QVERIFY(!section.button("consent.exportCSV")->isEnabled());
    section.choose("log.filter", QStringLiteral("Everyone"));

    // Cancelling writes nothing; a chosen file is written whole, owner-only, over a loose one.
    section.button("consent.exportCSV")->click();
    QCOMPARE(
        section.dialogs.requests().back().defaultName, QStringLiteral("Norvail-consent-log.csv"));
    QCOMPARE(section.dialogs.requests().back().nameFilters,
        QStringList { QStringLiteral("CSV (*.csv)") });
    QCOMPARE(section.dialogs.requests().back().defaultSuffix, QStringLiteral("csv"));
    const std::filesystem::path target = section.fixture.home() / "log.csv";
    // Nothing exists at the target yet, so the file checked below can only come from the next
    // export.
    QVERIFY(!std::filesystem::exists(target));
    // A loose file with old content and mode 0644 is planted; after export it must start with the
    // CSV header and have mode 0600, owner read and write only.
    std::ofstream(target) << "old";
    std::filesystem::permissions(target, std::filesystem::perms(0644));
    section.dialogs.answerPath(target);
    section.button("consent.exportCSV")->click();
    // The file is read only after settle returns, so the write has finished.
    section.fixture.settle();
    const std::string written = contents(target);
    QVERIFY(written.starts_with("recorded_at,"));
    QVERIFY(written.find("Ana Ruiz") != std::string::npos);
    QCOMPARE(test::fileMode(target), 0600u);
    QVERIFY(!section.fixture.model().error());

    // A folder that does not exist fails with the export text.
    section.dialogs.answerPath(section.fixture.home() / "missing" / "log.csv");
    section.button("consent.exportCSV")->click();
    section.fixture.settle();
    QCOMPARE(section.fixture.model().error().value_or(""),
        std::string("The consent log could not be exported. Nothing was changed."));
}

void ConsentViewTest::readinessListsGapsAndOwnConsentClearsThem()
{
    Section section;
    // Initially the first gap is choosing who is on video and the last is the consultant's own
    // missing consent.
    QStringList gaps = section.texts("readiness.gap");
    QCOMPARE(gaps.front(), QStringLiteral("Call · Choose who is on video"));
    QCOMPARE(gaps.back(), QStringLiteral("You · Your own consent in Norvail is missing"));
    // The name warning shows, and agreeing is disabled until a name is saved.
    QVERIFY(section.find<QLabel>("readiness.nameWarning")->isVisible());
    QVERIFY(!section.button("readiness.agree")->isEnabled());

    section.saveName(QStringLiteral("Dana"));
    section.addPerson(QStringLiteral("Ana Ruiz"));
    QPushButton* agree = section.button("readiness.agree");
    QCOMPARE(agree->text(), QStringLiteral("I agree to the current notice for my face and voice"));
    // The consultant agrees, Ana gets a default record, and her box is ticked to mark her as on
    // video, which clears every gap.
    agree->click();
    section.choose("record.person", QStringLiteral("Ana Ruiz"));
    section.button("record.save")->click();
    const QString ana = QString::fromStdString(section.idOf("Ana Ruiz"));
    section.find<QCheckBox>(QStringLiteral("readiness.person.%1").arg(ana))->setChecked(true);
    // Events are processed so the pill and gaps reflect the ticked box before they are read.
    QCoreApplication::processEvents();
    QCOMPARE(section.find<StatusPill>("readiness.pill")->text(), QStringLiteral("Ready"));
    QCOMPARE(section.texts("readiness.gap"),
        QStringList { QStringLiteral("Everyone named here agreed in writing, and so did you.") });

    // Withdrawing the consultant's own consent turns the pill to Not ready and yields one gap per
    // signal.
    section.button("readiness.withdrawMine")->click();
    gaps = section.texts("readiness.gap");
    QCOMPARE(section.find<StatusPill>("readiness.pill")->text(), QStringLiteral("Not ready"));
    // The consultant's own gaps name them once a name is saved.
    QCOMPARE(gaps,
        (QStringList {
            QStringLiteral("Dana (you) · Face (expressions and gaze) · Your own consent in Norvail "
                           "is missing"),
            QStringLiteral(
                "Dana (you) · Voice (tone) · Your own consent in Norvail is missing") }));
}

void ConsentViewTest::typingAndTickingKeepWhatIsOpenAndFocused()
{
    Section section;
    section.saveName(QStringLiteral("Dana"));
    // The name save and the publish click are made before any Disclosure pointer is taken.
    section.button("consent.publish")->click();
    section.addPerson(QStringLiteral("Ana Ruiz"));
    // The window is made active, so focusWidget reports real keyboard focus.
    QApplication::setActiveWindow(section.view.get());
    QVERIFY(QTest::qWaitForWindowActive(section.view.get()));

    // The preview's "Details" and a version entry, opened, stay open while the draft is typed.
    auto* details = section.find<Disclosure>("notice.previewDetails");
    auto* version = section.find<Disclosure>("notice.history.1");
    details->setExpanded(true);
    version->setExpanded(true);
    auto* shortText = section.find<QPlainTextEdit>("notice.short");
    shortText->setFocus(Qt::TabFocusReason);
    shortText->moveCursor(QTextCursor::End);
    QTest::keyClicks(shortText, QStringLiteral(" Ask me."));
    // The same Disclosure pointers are still found after typing, so the widgets were not rebuilt,
    // which is how they keep their expanded state.
    QVERIFY(section.find<Disclosure>("notice.previewDetails") == details);
    QVERIFY(details->expanded());
    QVERIFY(section.find<Disclosure>("notice.history.1") == version);
    QVERIFY(version->expanded());
    // An empty name lists every label's text, and one of them must end with the typed words, so
    // the preview follows the draft.
    const QStringList shown = section.texts(QString());
    QVERIFY(std::any_of(shown.begin(), shown.end(),
        [](const QString& text) { return text.endsWith(QStringLiteral(" Ask me.")); }));
    QCOMPARE(QApplication::focusWidget(), shortText);

    // A person's box ticked with the keyboard keeps the focus, and can be unticked again.
    const QString ana = QString::fromStdString(section.idOf("Ana Ruiz"));
    auto* box = section.find<QCheckBox>(QStringLiteral("readiness.person.%1").arg(ana));
    box->setFocus(Qt::TabFocusReason);
    // Space toggles the box from the keyboard; processing events lets the view react before focus
    // and state are checked.
    QTest::keyClick(box, Qt::Key_Space);
    QCoreApplication::processEvents();
    QCOMPARE(QApplication::focusWidget(), box);
    QVERIFY(box->isChecked());
    QTest::keyClick(box, Qt::Key_Space);
    QCoreApplication::processEvents();
    QCOMPARE(QApplication::focusWidget(), box);
    QVERIFY(!box->isChecked());
}

} // namespace norvail

NORVAIL_QT_TEST(norvail::ConsentViewTest);
#include "consent_view_test.moc"
