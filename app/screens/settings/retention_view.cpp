/*
 * Builds the retention and recovery card in settings. It offers a picker for how many days of
 * inactivity pass before records are removed, buttons to back up or restore, and a removal button
 * behind a confirmation. The picker writes to the settings model, and that model's change signal
 * redraws the picker through showStoredRetention. Backup, restore and restoring a copy run as
 * coroutines started by launch; each holds a QPointer and stops using the view if it is deleted
 * during an await. Restore runs restore, then askToRestore, then restoreCopy, and showRestoring
 * shows the current step while keeping the restore button disabled.
 */
#include "app/screens/settings/retention_view.h"

#include "app/controllers/async/async.h"
#include "app/controllers/file_dialogs.h"
#include "app/design/app_type.h"
#include "app/design/card.h"
#include "app/design/metrics.h"
#include "app/design/norvail_style.h"
#include "app/design/picker.h"
#include "app/design/plain_text.h"
#include "app/design/surface.h"
#include "app/design/text_label.h"
#include "app/model/app_model.h"
#include "app/model/retention_operations.h"
#include "app/model/settings_model.h"
#include "app/screens/consent/qt_values.h"
#include "core/presentation/picker_labels.h"
#include "core/text/text.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <fmt/format.h>
#include <qcoro/qcorotask.h>

#include <utility>

namespace norvail {

// dialogs may be null, in which case backup and restore stay disabled because both use it to
// choose a file.
RetentionView::RetentionView(AppModel& model, FileDialogs* dialogs, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_dialogs(dialogs)
{
    setObjectName(QStringLiteral("settings.retention"));
    auto* card = CardWidgets::cardIn(this);
    auto* column = card->contentLayout();
    column->setSpacing(Spacing::cardRows);
    column->addWidget(textLabel(QStringLiteral("Retention & recovery"), TextRole::sectionTitle(),
        QPalette::WindowText, WordWrap::off, card));

    auto* pickerRow = new QHBoxLayout;
    pickerRow->addWidget(
        textLabel(QStringLiteral("Remove source and derived records after inactivity"),
            TextRole::control(), QPalette::WindowText, WordWrap::off, card));
    m_retention = new Picker(card);
    m_retention->setObjectName(QStringLiteral("retention.days"));
    // The picker is filled from the stored value before any signal is connected.
    showStoredRetention();
    pickerRow->addWidget(m_retention);
    pickerRow->addStretch();
    column->addLayout(pickerRow);
    // activated fires only on a user choice, not on setCurrentIndex, so a redraw by
    // showStoredRetention never writes back to settings. Each item's data holds its number of days
    // as a qint64.
    connect(m_retention, &QComboBox::activated, this, [this](int index) {
        m_model.settings().setRetentionDays(m_retention->itemData(index).toLongLong());
    });
    connect(&m_model.settings(), &SettingsModel::retentionDaysChanged, this,
        &RetentionView::showStoredRetention);

    column->addWidget(
        textLabel(QStringLiteral(
                      "Applied when a stored opportunity is opened. Raw sources, quotes, generated "
                      "insights and discovery/validation notes are removed together; stage "
                      "history is left without its removed support. Exported files and backups "
                      "are separate copies."),
            TextRole::footnote(), secondaryStyleRole, WordWrap::on, card));
    auto* buttons = new QHBoxLayout;
    auto* backupButton = CardWidgets::button(QStringLiteral("Create full local backup…"),
        ButtonKind::secondary, QStringLiteral("retention.backup"), card);
    auto* restoreButton = CardWidgets::button(QStringLiteral("Restore backup as a copy…"),
        ButtonKind::secondary, QStringLiteral("retention.restore"), card);
    buttons->addWidget(backupButton);
    buttons->addWidget(restoreButton);
    buttons->addStretch();
    column->addLayout(buttons);
    // The restore button is kept so showRestoring can disable it while a restore is in progress.
    m_restore = restoreButton;
    m_restoring = new QWidget(card);
    m_restoring->setObjectName(QStringLiteral("retention.restoring"));
    auto* restoringRow = new QHBoxLayout(m_restoring);
    restoringRow->setContentsMargins(0, 0, 0, 0);
    restoringRow->setSpacing(Spacing::related);
    auto* working = new QProgressBar(m_restoring);
    // A range of 0 to 0 makes the bar an indeterminate busy indicator.
    working->setRange(0, 0);
    working->setTextVisible(false);
    working->setFixedSize(60, 6);
    restoringRow->addWidget(working);
    m_restoringStep
        = textLabel({}, TextRole::footnote(), secondaryStyleRole, WordWrap::on, m_restoring);
    m_restoringStep->setObjectName(QStringLiteral("retention.restoringStep"));
    restoringRow->addWidget(m_restoringStep, 1);
    // This row stays hidden until showRestoring is given a step.
    m_restoring->hide();
    column->addWidget(m_restoring);
    column->addWidget(textLabel(
        QStringLiteral("Backups contain all source text and unreviewed drafts in unencrypted JSON. "
                       "Keep them private. API keys are never included. A restore creates a "
                       "separate opportunity and never resumes recording or cloud jobs."),
        TextRole::caption(), secondaryStyleRole, WordWrap::on, card));
    auto* remove = new QPushButton(
        QStringLiteral("Remove this opportunity’s sources and derived records…"), card);
    remove->setObjectName(QStringLiteral("retention.remove"));
    setButtonKind(*remove, ButtonKind::destructive);
    column->addWidget(remove, 0, Qt::AlignLeft);

    // Without dialogs no file can be chosen, and backup and restore both dereference m_dialogs, so
    // both buttons stay disabled.
    backupButton->setEnabled(m_dialogs != nullptr);
    restoreButton->setEnabled(m_dialogs != nullptr);
    connect(backupButton, &QPushButton::clicked, this, [this] { launch(backup()); });
    connect(restoreButton, &QPushButton::clicked, this, [this] { launch(restore()); });
    connect(remove, &QPushButton::clicked, this, [this] { askToRemove(); });
}

void RetentionView::showStoredRetention()
{
    // retentionChoices gives the option list for the stored days and the index of the option to
    // select.
    const RetentionChoices choices = retentionChoices(m_model.settings().values().retentionDays);
    // The items are rebuilt only when the count or any day value differs from the options. For
    // example, 5 items against 6 options triggers a rebuild, while an identical list only moves
    // the selection. cmp_equal compares the int count with the size_t size.
    bool same = std::cmp_equal(m_retention->count(), choices.options.size());
    for (int index = 0; same && index < m_retention->count(); ++index)
        same = m_retention->itemData(index).toLongLong()
            == choices.options[static_cast<std::size_t>(index)].days;
    if (!same) {
        m_retention->clear();
        for (const RetentionOption& option : choices.options)
            m_retention->addItem(qtext(option.label), QVariant::fromValue<qint64>(option.days));
    }
    m_retention->setCurrentIndex(static_cast<int>(choices.current));
}

QCoro::Task<> RetentionView::backup()
{
    // The QPointer lets the coroutine detect that the view was deleted while the dialog was open.
    const QPointer<RetentionView> self(this);
    auto asked = m_dialogs->chooseSaveFile(QStringLiteral("Create full local backup"),
        QStringLiteral("Norvail-private-backup.json"), { QStringLiteral("JSON (*.json)") },
        QStringLiteral("json"));
    const FileChoice chosen = co_await std::move(asked);
    // A cancelled dialog gives no path, and nothing is saved.
    if (!self || !chosen.path)
        co_return;
    auto saving = RetentionOperations::saveBackup(m_model, *chosen.path);
    co_await saving;
}

QCoro::Task<> RetentionView::restore()
{
    const QPointer<RetentionView> self(this);
    auto asked = m_dialogs->chooseOpenFile(QStringLiteral("Restore backup as a copy"),
        FileKinds {
            .nameFilters = { QStringLiteral("JSON (*.json)"), QStringLiteral("All files (*)") },
            .extensions = { QStringLiteral("json") },
            .anyText = true });
    const FileChoice chosen = co_await std::move(asked);
    if (!self)
        co_return;
    // The step line appears only when a file was chosen, but readBackupCopy receives the choice
    // either way.
    if (chosen.path)
        showRestoring(QStringLiteral("Reading and checking the backup\u2026"));
    auto reading = RetentionOperations::readBackupCopy(m_model, chosen);
    std::optional<OpportunityState> copy = co_await reading;
    if (!self)
        co_return;
    // The step is hidden before the confirmation opens, so the restore button is re-enabled
    // whether or not reading produced a copy.
    showRestoring(std::nullopt);
    if (copy)
        askToRestore(std::move(*copy));
}

QCoro::Task<> RetentionView::restoreCopy(OpportunityState copy)
{
    const QPointer<RetentionView> self(this);
    // The step is shown before the model starts saving, and the restore button stays disabled
    // until the save completes.
    showRestoring(QStringLiteral("Saving the copy and opening it\u2026"));
    auto restoring = m_model.restoreCopy(std::move(copy));
    co_await restoring;
    // A restored copy opens on Live call, and this page is gone by then.
    if (self)
        showRestoring(std::nullopt);
}

void RetentionView::showRestoring(std::optional<QString> step)
{
    m_restoring->setVisible(step.has_value());
    if (step)
        m_restoringStep->setText(*step);
    // Restore is disabled while a step is shown, and always when there are no dialogs.
    m_restore->setEnabled(!step && m_dialogs != nullptr);
}

void RetentionView::askToRestore(OpportunityState copy)
{
    // open() shows the box without blocking; the answer arrives through finished, and
    // WA_DeleteOnClose frees the box after it closes.
    auto* box = new QMessageBox(this);
    box->setObjectName(QStringLiteral("retention.restoreConfirmation"));
    box->setText(QStringLiteral("Restore %1 as a separate local record?")
                     .arg(isolated(qtext(copy.company))));
    box->setInformativeText(
        QString::fromStdString(fmt::format("{} source revisions and {} reviewed observations. You "
                                           "are choosing to trust this backup as your record. "
                                           "Nothing will start processing automatically.",
            copy.sources.size(), copy.accepted.size())));
    QPushButton* confirm = box->addButton(QStringLiteral("Restore copy"), QMessageBox::AcceptRole);
    box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    box->setDefaultButton(confirm);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // The copy moves into the lambda. Only the confirm button starts the restore; Cancel, Escape
    // or closing the box does nothing.
    connect(box, &QMessageBox::finished, this, [this, box, confirm, copy = std::move(copy)] {
        if (box->clickedButton() == confirm)
            launch(restoreCopy(copy));
    });
    box->open();
}

void RetentionView::askToRemove()
{
    auto* box = new QMessageBox(this);
    box->setObjectName(QStringLiteral("retention.removeConfirmation"));
    box->setText(QStringLiteral("Remove sources, accepted observations, unreviewed drafts and "
                                "discovery/validation notes?"));
    QPushButton* confirm
        = box->addButton(QStringLiteral("Remove local source data"), QMessageBox::DestructiveRole);
    box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    box->setAttribute(Qt::WA_DeleteOnClose);
    connect(box, &QMessageBox::finished, this, [this, box, confirm] {
        if (box->clickedButton() != confirm)
            return;
        // The removal runs only after the user explicitly confirms.
        launch(RetentionOperations::forgetTranscript(m_model));
    });
    box->open();
}

} // namespace norvail

#include "moc_retention_view.cpp"
