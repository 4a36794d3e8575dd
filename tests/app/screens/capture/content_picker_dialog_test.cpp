/*
 * Tests the capture content picker. A QtContentPicker gets a function that returns the
 * applications playing now and shows a ContentPickerDialog. It reports each request through a
 * callback as an Outcome, which holds a picked application, a failure code or neither. The tests
 * work the dialog's list and buttons directly. They check which rows appear and can be selected,
 * how a remembered process ID preselects its row, and how refresh keeps or drops the choice as the
 * playing list changes.
 */
#include "app/screens/capture/content_picker_dialog.h"
#include "tests/support/qt/qt_test_registry.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

namespace norvail {

class ContentPickerDialogTest : public QObject {
    Q_OBJECT

    std::vector<PlayingApplication> m_playing {
        { 30, "Meet", "/usr/lib/meet/meet", 10.0, false, 2 },
        { 31, "Player", "/usr/bin/player", 11.0, true, 1 },
        { 40, "Meet", "/opt/other/meet", 12.0, false, 1 },
    };

    // Finds a button by its visible text and returns the first match, or nullptr. Callers that
    // dereference the result without a check rely on the button existing.
    static QPushButton* button(ContentPickerDialog& dialog, const QString& text)
    {
        for (QPushButton* found : dialog.findChildren<QPushButton*>())
            if (found->text() == text)
                return found;
        return nullptr;
    }

private Q_SLOTS:
    void listsOneRowPerProcessAndChoosesTheSelectedOne()
    {
        QtContentPicker picker([this] { return m_playing; });
        std::vector<ContentPicker::Outcome> outcomes;
        // No listed process has ID 0, so nothing is preselected and Choose starts disabled.
        picker.present(0, [&outcomes](ContentPicker::Outcome o) { outcomes.push_back(o); });
        ContentPickerDialog* dialog = picker.dialog();
        QVERIFY(dialog && dialog->isVisible());
        auto* list = dialog->findChild<QListWidget*>();
        QCOMPARE(list->count(), 3);
        QCOMPARE(list->item(0)->text(), QString("Meet — /usr/lib/meet/meet (process 30)"));
        QCOMPARE(list->item(1)->text(), QString("Player — /usr/bin/player (process 31), ended"));
        QVERIFY(!(list->item(1)->flags() & Qt::ItemIsSelectable));
        QPushButton* choose = button(*dialog, "Choose");
        QVERIFY(choose && !choose->isEnabled());

        // Selecting row 2 rather than row 0 shows that the outcome carries the chosen process and
        // path, not just the shared name.
        list->item(2)->setSelected(true);
        QVERIFY(choose->isEnabled());
        choose->click();
        QCOMPARE(outcomes.size(), std::size_t { 1 });
        QVERIFY(outcomes[0].picked);
        QCOMPARE(outcomes[0].picked->processID, 40);
        QCOMPARE(outcomes[0].picked->executable, std::string("/opt/other/meet"));
        QVERIFY(!outcomes[0].failureCode);
    }

    void dismissingOrCancellingAnswersOnceWithNothingPicked()
    {
        QtContentPicker picker([this] { return m_playing; });
        std::vector<ContentPicker::Outcome> outcomes;
        picker.present(0, [&outcomes](ContentPicker::Outcome o) { outcomes.push_back(o); });
        picker.dialog()->findChild<QListWidget*>()->item(0)->setSelected(true);
        picker.dismiss();
        // The second dismiss must not answer again: the callback is called once per request.
        picker.dismiss();
        QCOMPARE(outcomes.size(), std::size_t { 1 });
        QVERIFY(!outcomes[0].picked && !outcomes[0].failureCode);
        // QTRY_VERIFY processes events while it polls, so the dialog may go away after dismiss
        // returns rather than inside it.
        QTRY_VERIFY(!picker.dialog());

        // With a dialog open, a second request cannot open one.
        picker.present(0, [&outcomes](ContentPicker::Outcome o) { outcomes.push_back(o); });
        // The first request is still open, so this one is answered at once with a failure code.
        // That makes two outcomes while the first dialog still waits.
        picker.present(0, [&outcomes](ContentPicker::Outcome o) { outcomes.push_back(o); });
        QCOMPARE(outcomes.size(), std::size_t { 2 });
        QVERIFY(outcomes[1].failureCode);
        // Cancel answers the first request of the pair, giving the third outcome, with nothing
        // picked.
        button(*picker.dialog(), "Cancel")->click();
        QCOMPARE(outcomes.size(), std::size_t { 3 });
        QVERIFY(!outcomes[2].picked);
    }

    // The application chosen on the page is selected when the chooser opens, and Choose takes
    // it; while it is not listed nothing is, until it plays again.
    void opensOnTheApplicationChosenBefore()
    {
        std::vector<PlayingApplication> playing = m_playing;
        // The list is captured by reference, so changes the test makes to playing are seen on the
        // next refresh.
        QtContentPicker picker([&playing] { return playing; });
        std::vector<ContentPicker::Outcome> outcomes;
        picker.present(40, [&outcomes](ContentPicker::Outcome o) { outcomes.push_back(o); });
        ContentPickerDialog* dialog = picker.dialog();
        auto* list = dialog->findChild<QListWidget*>();
        QCOMPARE(list->selectedItems().size(), 1);
        QCOMPARE(list->currentRow(), 2);
        QPushButton* choose = button(*dialog, "Choose");
        QVERIFY(choose->isEnabled());
        choose->click();
        QCOMPARE(outcomes.size(), std::size_t { 1 });
        QVERIFY(outcomes[0].picked && outcomes[0].picked->processID == 40);

        // Removes process 40, so the dialog built next opens with its remembered process absent.
        playing.pop_back();
        ContentPickerDialog later([&playing] { return playing; }, 40);
        auto* rows = later.findChild<QListWidget*>();
        QVERIFY(!later.picked());
        playing = m_playing;
        later.refresh();
        QVERIFY(later.picked() && later.picked()->processID == 40);
        // Another choice made in the dialog is kept over it.
        rows->setCurrentRow(0);
        later.refresh();
        QVERIFY(later.picked() && later.picked()->processID == 30);
        // An ended process is never selected, not even the one chosen before.
        ContentPickerDialog ended([this] { return m_playing; }, 31);
        QVERIFY(!ended.picked());
    }

    void refreshingKeepsTheChoiceWhileItStillPlays()
    {
        std::vector<PlayingApplication> playing = m_playing;
        ContentPickerDialog dialog([&playing] { return playing; });
        auto* list = dialog.findChild<QListWidget*>();
        list->item(2)->setSelected(true);
        // Removing process 30 moves process 40 from row 2 to row 1. The choice follows the
        // process, not the row number.
        playing.erase(playing.begin());
        dialog.refresh();
        QCOMPARE(list->count(), 2);
        QVERIFY(dialog.picked() && dialog.picked()->processID == 40);
        // With nothing playing the list is empty and no choice can remain.
        playing.clear();
        dialog.refresh();
        QVERIFY(!dialog.picked());
    }
};

} // namespace norvail

NORVAIL_QT_TEST(norvail::ContentPickerDialogTest);
#include "content_picker_dialog_test.moc"
