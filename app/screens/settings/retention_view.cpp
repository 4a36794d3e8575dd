#include "app/screens/settings/retention_view.h"
#include "app/screens/consent/card_widgets.h"

#include "app/controllers/async.h"
#include "app/controllers/file_dialogs.h"
#include "app/design/app_type.h"
#include "app/design/norvail_style.h"
#include "app/design/picker.h"
#include "app/design/surface.h"
#include "app/design/text_label.h"
#include "app/model/app_model.h"
#include "core/record/engine_error.h"
#include "core/storage/backup_archive.h"
#include "platform/files/atomic_file.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <exception>
#include <fmt/format.h>
#include <qcoro/qcorotask.h>

namespace norvail {

namespace {

constexpr std::string_view backupFailedPrefix = "Could not save the backup: ";
constexpr std::string_view restoreFailedPrefix = "This backup could not be restored: ";
constexpr std::string_view notJSONText = "the chosen file is not a JSON backup.";
constexpr std::pair<const char*, int> retentionChoices[] = {
    { "Keep until I delete them", 0 },
    { "7 days", 7 },
    { "30 days", 30 },
    { "90 days", 90 },
};

} // namespace

RetentionView::RetentionView(AppModel& model, FileDialogs* dialogs, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_dialogs(dialogs)
{
    setObjectName(QStringLiteral("settings.retention"));
    auto* card = CardWidgets::cardIn(this);
    auto* column = card->contentLayout();
    column->setSpacing(16);
    column->addWidget(textLabel(QStringLiteral("Retention & recovery"), AppType::heading(28),
        QPalette::WindowText, WordWrap::off, card));

    auto* pickerRow = new QHBoxLayout;
    pickerRow->addWidget(
        textLabel(QStringLiteral("Remove source and derived records after inactivity"),
            AppType::body(13), QPalette::WindowText, WordWrap::off, card));
    m_retention = new Picker(card);
    m_retention->setObjectName(QStringLiteral("retention.days"));
    const std::int64_t stored = m_model.settings().values().retentionDays;
    for (const auto& [text, days] : retentionChoices) {
        m_retention->addItem(QString::fromUtf8(text), days);
        if (days == stored)
            m_retention->setCurrentIndex(m_retention->count() - 1);
    }
    pickerRow->addWidget(m_retention);
    pickerRow->addStretch();
    column->addLayout(pickerRow);
    connect(m_retention, &QComboBox::activated, this, [this](int index) {
        m_model.settings().setRetentionDays(m_retention->itemData(index).toInt());
    });

    column->addWidget(
        textLabel(QStringLiteral(
                      "Applied when a stored opportunity is opened. Raw sources, quotes, generated "
                      "insights and discovery/validation notes are removed together; stage "
                      "history is left without its removed support. Exported files and backups "
                      "are separate copies."),
            AppType::body(12), secondaryStyleRole, WordWrap::on, card));
    auto* buttons = new QHBoxLayout;
    auto* backupButton = CardWidgets::button(QStringLiteral("Create full local backup…"),
        ButtonKind::secondary, QStringLiteral("retention.backup"), card);
    auto* restoreButton = CardWidgets::button(QStringLiteral("Restore backup as a copy…"),
        ButtonKind::secondary, QStringLiteral("retention.restore"), card);
    buttons->addWidget(backupButton);
    buttons->addWidget(restoreButton);
    buttons->addStretch();
    column->addLayout(buttons);
    column->addWidget(textLabel(
        QStringLiteral("Backups contain all source text and unreviewed drafts in unencrypted JSON. "
                       "Keep them private. API keys are never included. A restore creates a "
                       "separate opportunity and never resumes recording or cloud jobs."),
        AppType::body(11), secondaryStyleRole, WordWrap::on, card));
    auto* remove = new QPushButton(
        QStringLiteral("Remove this opportunity’s sources and derived records…"), card);
    remove->setObjectName(QStringLiteral("retention.remove"));
    column->addWidget(remove, 0, Qt::AlignLeft);

    backupButton->setEnabled(m_dialogs != nullptr);
    restoreButton->setEnabled(m_dialogs != nullptr);
    connect(backupButton, &QPushButton::clicked, this, [this] { launch(backup()); });
    connect(restoreButton, &QPushButton::clicked, this, [this] { launch(restore()); });
    connect(remove, &QPushButton::clicked, this, [this] { askToRemove(); });
}

QCoro::Task<> RetentionView::backup()
{
    const QPointer<RetentionView> self(this);
    auto asked = m_dialogs->chooseSaveFile(QStringLiteral("Create full local backup"),
        QStringLiteral("Norvail-private-backup.json"), { QStringLiteral("JSON (*.json)") },
        QStringLiteral("json"));
    const FileChoice chosen = co_await std::move(asked);
    if (!self || !chosen.path)
        co_return;
    // The record may have closed while the dialog was open.
    const std::shared_ptr<const OpportunityState> state = m_model.state();
    if (!state)
        co_return;
    try {
        writeFileAtomically(*chosen.path, BackupArchive::encode(*state));
    } catch (const std::exception& failure) {
        m_model.setError(fmt::format("{}{}", backupFailedPrefix, failure.what()));
    }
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
    if (chosen.refused) {
        m_model.setError(fmt::format("{}{}", restoreFailedPrefix, notJSONText));
        co_return;
    }
    if (!chosen.path)
        co_return;
    std::optional<OpportunityState> copy;
    try {
        // Regular files only, and nothing past the limit is read.
        const std::string bytes = readFileBounded(*chosen.path, BackupArchive::maximumBytes);
        RandomIdentifierSource ids;
        copy = BackupArchive::restoreCopy(bytes, ids);
    } catch (const FileError& failure) {
        if (failure.kind() == FileError::Kind::tooLarge)
            m_model.setError(fmt::format(
                "{}{}", restoreFailedPrefix, EngineError(EngineError::Kind::invalidImport).what()));
        else
            m_model.setError(fmt::format("{}{}", restoreFailedPrefix, failure.what()));
        co_return;
    } catch (const std::exception& failure) {
        m_model.setError(fmt::format("{}{}", restoreFailedPrefix, failure.what()));
        co_return;
    }
    // A copy of the fictional demo could only be saved where no list shows it: refused before
    // anything is asked or saved.
    if (copy->isDemo) {
        m_model.setError(std::string(AppModel::demoBackupText));
        co_return;
    }
    askToRestore(std::move(*copy));
}

void RetentionView::askToRestore(OpportunityState copy)
{
    auto* box = new QMessageBox(this);
    box->setObjectName(QStringLiteral("retention.restoreConfirmation"));
    box->setText(QStringLiteral("Restore %1 as a separate local record?")
                     .arg(QString::fromStdString(copy.company)));
    box->setInformativeText(
        QString::fromStdString(fmt::format("{} source revisions and {} reviewed observations. You "
                                           "are choosing to trust this backup as your record. "
                                           "Nothing will start processing automatically.",
            copy.sources.size(), copy.accepted.size())));
    QPushButton* confirm = box->addButton(QStringLiteral("Restore copy"), QMessageBox::AcceptRole);
    box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    box->setDefaultButton(confirm);
    box->setAttribute(Qt::WA_DeleteOnClose);
    connect(box, &QMessageBox::finished, this, [this, box, confirm, copy = std::move(copy)] {
        if (box->clickedButton() == confirm)
            launch(m_model.restoreCopy(copy));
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
        launch([](AppModel& model) -> QCoro::Task<> {
            auto paused = model.pause();
            co_await std::move(paused);
            // A call paused off the record is ended too (ended while paused, nothing is
            // finalized or sent): a call whose transcript is gone could never resume.
            if (model.live().engaged()) {
                auto ended = model.end();
                co_await std::move(ended);
            }
            auto sent = model.send(commands::ForgetTranscript {});
            (void)co_await std::move(sent);
        }(m_model));
    });
    box->open();
}

} // namespace norvail
