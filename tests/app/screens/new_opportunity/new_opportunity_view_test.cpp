/*
 * Drives the new-opportunity sheet through its widgets, found by object name, against a fresh
 * ScreenFixture model in each test. Sheet owns one shown view for the length of a test. The slots
 * check when Create is enabled and what the length note says. They check that creating stores
 * company and title as typed, with the chosen language, and moves the model to the prepare page.
 * They also check that Return creates only once both names are acceptable, and that Cancel leaves
 * the open opportunity alone.
 */
#include "app/design/app_type.h"
#include "app/screens/new_opportunity/new_opportunity_view.h"
#include "tests/app/screens/screen_test_support.h"
#include "tests/support/qt/qt_test_registry.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

namespace norvail {

using test::ScreenFixture;

namespace {

struct Sheet {
    // A QPointer turns null if the view destroys itself after a create, so the destructor and the
    // later null checks never touch a deleted widget; deleting a null pointer does nothing.
    QPointer<NewOpportunityView> view;
    explicit Sheet(AppModel& model)
        : view(new NewOpportunityView(model))
    {
        // isVisible is false for every widget of a window that was never shown, so the visibility
        // checks on the note and on the view need the sheet shown first.
        view->show();
    }
    ~Sheet() { delete view; }
    QLineEdit* company() const { return test::child<QLineEdit>(*view, "newOpportunity.company"); }
    QLineEdit* title() const { return test::child<QLineEdit>(*view, "newOpportunity.title"); }
    QComboBox* language() const { return test::child<QComboBox>(*view, "newOpportunity.language"); }
    QPushButton* create() const { return test::child<QPushButton>(*view, "newOpportunity.create"); }
};

} // namespace

class NewOpportunityViewTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { AppType::registerFonts(); }

    void createIsOfferedOnlyForANameARenameWouldKeep()
    {
        ScreenFixture screen;
        Sheet sheet(screen.model());
        QCOMPARE(sheet.language()->currentText(), QStringLiteral("English"));
        // Create is expected only when neither name is blank after whitespace, the company is at
        // most 200 characters and the title at most 400: 200 and 400 pass, 201 and 401 fail, and
        // spaces around real text do not block it.
        const struct {
            QString company;
            QString title;
            bool enabled;
        } cases[] = {
            { {}, {}, false },
            { QStringLiteral("Acme"), {}, false },
            { QStringLiteral(" \n "), QStringLiteral("Intake"), false },
            { QStringLiteral("Acme"), QStringLiteral("\t"), false },
            { QString(200, QLatin1Char('c')), QString(400, QLatin1Char('t')), true },
            { QString(201, QLatin1Char('c')), QStringLiteral("Intake"), false },
            { QStringLiteral("Acme"), QString(401, QLatin1Char('t')), false },
            { QStringLiteral("  Acme "), QStringLiteral("Intake"), true },
        };
        for (const auto& row : cases) {
            sheet.company()->setText(row.company);
            sheet.title()->setText(row.title);
            // On a failing row the message gives the two lengths, such as 201/6, since the long
            // strings themselves would be unreadable in the output.
            QVERIFY2(sheet.create()->isEnabled() == row.enabled,
                qPrintable(QStringLiteral("%1/%2").arg(row.company.size()).arg(row.title.size())));
        }

        // Near and past a limit the sheet says why Create is held back, with the count.
        auto* note = test::child<QLabel>(*sheet.view, "newOpportunity.lengthNote");
        sheet.company()->setText(QStringLiteral("Acme"));
        sheet.title()->setText(QStringLiteral("Intake"));
        // Names well under both limits keep the note hidden.
        QVERIFY(!note->isVisible());
        sheet.company()->setText(QString(201, QLatin1Char('c')));
        QVERIFY(note->isVisible());
        QCOMPARE(
            note->text(), QStringLiteral("Company: 201 of 200 characters. Shorten it to save."));
        // At 390 of 400 the title is only near its limit, so its line gives the count without
        // asking to shorten it; Create stays off because the company is still at 201.
        sheet.title()->setText(QString(390, QLatin1Char('t')));
        QCOMPARE(note->text(),
            QStringLiteral("Company: 201 of 200 characters. Shorten it to save.\n"
                           "Title: 390 of 400 characters."));
        QVERIFY(!sheet.create()->isEnabled());
    }

    void creatingKeepsTheTextsAsTypedOpensPrepareAndHappensOnce()
    {
        ScreenFixture screen;
        // Starting from the stage page shows that creating moves the model to prepare from
        // wherever it was.
        screen.model().setPage(WorkspacePage::stage);
        const std::size_t before = screen.model().opportunities().size();
        Sheet sheet(screen.model());
        sheet.company()->setText(QStringLiteral(" Acme Logistics "));
        sheet.title()->setText(QStringLiteral("Intake triage"));
        sheet.language()->setCurrentIndex(1);
        QCOMPARE(sheet.language()->currentText(), QStringLiteral("Español"));
        // The second click checks that a create happens once: the count below grows by exactly one
        // and the button is already disabled.
        QTest::mouseClick(sheet.create(), Qt::LeftButton);
        QTest::mouseClick(sheet.create(), Qt::LeftButton);
        QVERIFY(!sheet.create()->isEnabled());
        // settle lets the queued create finish before the model is read.
        screen.fixture.settle();

        const OpportunityState& state = *screen.model().state();
        // Leading and trailing spaces survive into the stored company.
        QCOMPARE(state.company, std::string(" Acme Logistics "));
        QCOMPARE(state.title, std::string("Intake triage"));
        QCOMPARE(state.language, Language::spanish);
        QVERIFY(screen.model().page() == WorkspacePage::prepare);
        QCOMPARE(screen.model().opportunities().size(), before + 1);
        // After creating, the sheet may have been deleted or only hidden; either way it is no
        // longer showing.
        QVERIFY(sheet.view.isNull() || !sheet.view->isVisible());
    }

    void returnInAFieldCreatesOnceTheNamesAreAcceptable()
    {
        ScreenFixture screen;
        const std::size_t before = screen.model().opportunities().size();
        Sheet sheet(screen.model());
        // The window must be active for the key clicks and the default button to act on Return.
        sheet.view->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(sheet.view));
        sheet.company()->setFocus();
        // Being the default button is what lets Return in a line edit trigger Create.
        QVERIFY(sheet.create()->isDefault());
        // With the title still empty, Return does nothing.
        QTest::keyClicks(sheet.company(), QStringLiteral("Acme"));
        QTest::keyClick(sheet.company(), Qt::Key_Return);
        screen.fixture.settle();
        QVERIFY(sheet.view && sheet.view->isVisible());
        QCOMPARE(screen.model().opportunities().size(), before);

        // Tab moves focus from company to title, so the fields are in that tab order.
        QTest::keyClick(sheet.company(), Qt::Key_Tab);
        QVERIFY(sheet.title()->hasFocus());
        QTest::keyClicks(sheet.title(), QStringLiteral("Intake"));
        QTest::keyClick(sheet.title(), Qt::Key_Return);
        screen.fixture.settle();
        QCOMPARE(screen.model().opportunities().size(), before + 1);
        QCOMPARE(screen.model().state()->company, std::string("Acme"));
        QCOMPARE(screen.model().state()->title, std::string("Intake"));
        QVERIFY(sheet.view.isNull() || !sheet.view->isVisible());
    }

    void cancelChangesNothingAndANewSheetStartsEmpty()
    {
        ScreenFixture screen;
        const std::string openID = screen.model().state()->id;
        {
            // The inner scope destroys this sheet before the second one is built, so the second
            // cannot reuse its widgets or texts.
            Sheet sheet(screen.model());
            sheet.company()->setText(QStringLiteral("Acme"));
            sheet.title()->setText(QStringLiteral("Intake"));
            sheet.language()->setCurrentIndex(1);
            QTest::mouseClick(
                test::child<QPushButton>(*sheet.view, "newOpportunity.cancel"), Qt::LeftButton);
            screen.fixture.settle();
        }
        // The same opportunity is still open, so Cancel created nothing.
        QCOMPARE(screen.model().state()->id, openID);
        Sheet again(screen.model());
        QCOMPARE(again.company()->text(), QString());
        QCOMPARE(again.title()->text(), QString());
        QCOMPARE(again.language()->currentText(), QStringLiteral("English"));
    }
};

} // namespace norvail

NORVAIL_QT_TEST(norvail::NewOpportunityViewTest);
#include "new_opportunity_view_test.moc"
