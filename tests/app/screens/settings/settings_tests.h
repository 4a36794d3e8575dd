/*
 * Declares the QTest classes for the Settings screen and ShownSettings, which shows the Settings
 * page over a loaded model. ShownSettings loads its fixture, then builds and shows a SettingsPage
 * wired to the fixture's fake file dialogs and its own fake reveal service. Tests find children by
 * object name and answer message boxes by button text. They take the model's error, which clears
 * it so each later check starts without it.
 */
#pragma once

#include "app/model/app_model.h"
#include "app/screens/settings/settings_page.h"
#include "tests/support/qt/app_model_fixture.h"
#include "tests/support/qt/fake_file_dialogs.h"
#include "tests/support/qt/fake_reveal.h"

#include <QApplication>
#include <QMessageBox>
#include <QObject>
#include <QPushButton>
#include <memory>
#include <stdexcept>

namespace norvail::test {

// The Settings page over a loaded model with fake dialogs and reveal service.
struct ShownSettings {
    AppModelFixture fixture;
    // This reference into fixture is valid because fixture is declared first, so it is constructed
    // before this member is initialized.
    FakeFileDialogs& dialogs = fixture.fileDialogs();
    FakeReveal reveal;
    std::unique_ptr<SettingsPage> page;

    explicit ShownSettings(ControllerFactory* factory = nullptr)
        : fixture(factory)
    {
        fixture.load();
        show();
    }
    // Builds the page afresh, as returning to Settings does.
    void show()
    {
        // The old page is destroyed before the new one is constructed over the same model and
        // services.
        page.reset();
        page = std::make_unique<SettingsPage>(
            fixture.model(), SettingsServices { &dialogs, &reveal });
        // The 6000-pixel height gives the page room to lay out its full content inside the one
        // window.
        page->resize(1000, 6000);
        page->show();
    }
    // Throws instead of returning null, so a missing child fails the test with its object name
    // rather than crashing on a dereference; findChild searches all descendants.
    template <typename T> T* find(const QString& name) const
    {
        T* found = page->findChild<T*>(name);
        if (found == nullptr)
            throw std::logic_error("no child " + name.toStdString());
        return found;
    }
    QPushButton* button(const QString& name) const { return find<QPushButton>(name); }
    // The open message box named `name`, answered with the button titled `choice`.
    void answer(const QString& name, const QString& choice)
    {
        auto* box = find<QMessageBox>(name);
        for (QAbstractButton* candidate : box->buttons()) {
            if (candidate->text() == choice) {
                candidate->click();
                // The fixture is settled before returning, so callers read the model only after
                // the click has been processed.
                fixture.settle();
                return;
            }
        }
        // Reached only when no button's text matched choice exactly.
        throw std::logic_error("no button " + choice.toStdString());
    }
    // Returns the model's error and clears it, so a later takeError sees only errors raised after
    // this call.
    std::optional<std::string> takeError()
    {
        std::optional<std::string> error = fixture.model().error();
        fixture.model().setError(std::nullopt);
        return error;
    }
};

} // namespace norvail::test

// QTest runs initTestCase first, then the slots in their declared order.
class SettingsPageTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void blocksStandInOrderAndNameTheProvider();
    void resumeAndLanguageFollowTheCall();
    void deletingAsksThenOpensTheDemo();
    void aMissingArtworkIsNamedUnavailable();
    void diagnosticsShowsTimingsAndCounters();
    void diagnosticsShowTheLastCall();
    void diagnosticsFiguresHaveEvenDigits();
    void backupsArePrivateAndRestoresAsk();
    void theRetentionPickerShowsTheStoredPeriod();
    void restoreReadsAtMostTheBackupLimit();
    void spendingLimitsSaveOnlySafeConfirmedRates();
    void moneyFieldsReadTheLocaleAndKeepUntouchedValues();
    void coachingModeIsRememberedAndNamesTheLanes();
    void fileActionsNeedTheDesktopServices();
    void removalAndDeleteDuringACallPauseFirst();
    void screenshotsOfTheWholePage();
};

class ProfileEditorTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void theMeasureShowsWhatIsSent();
    void savingKeepsWhatCanBeLoadedAgain();
    void reloadAsksBeforeDiscarding();
    void importIsBoundedAndRevealShowsTheFile();
};

class ProviderCardTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void keysAreTrimmedAndRefusedWhole();
    void removalKeepsTheOtherProvidersKeys();
    void anUnreachableKeyringIsNotReadAsNoKey();
    void aProviderChangeResetsTheCardAndTheRates();
    void modelAndWorkspaceAreStoredAsTyped();
    void theTestNeedsKeyAndRatesAndShowsItsResult();
    void lockedLeavesOnlyCancelRequest();
    void theProviderTestOverTheLoopback();
};
