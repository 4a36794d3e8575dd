/*
 * Builds the "Your expertise" card for editing the consultant profile as Markdown, with Save,
 * Reload, Import and a way to show the file. m_saved holds the text last taken from the model or
 * written through it. Comparing the editor text with m_saved defines unsaved, which drives both
 * the "Unsaved changes" label and the Save button. Save and reload go through the AppModel, while
 * import only fills the editor and leaves saving to the user. Refresh recomputes the pill, the
 * size measure and the unsaved state whenever the text or the model's profile changes.
 */
#include "app/screens/settings/profile_editor.h"

#include "app/controllers/async/async.h"
#include "app/controllers/file_dialogs.h"
#include "app/controllers/reveal_service.h"
#include "app/design/app_type.h"
#include "app/design/card.h"
#include "app/design/metrics.h"
#include "app/design/norvail_style.h"
#include "app/design/palette.h"
#include "app/design/status_pill.h"
#include "app/design/surface.h"
#include "app/design/text_editor.h"
#include "app/design/text_label.h"
#include "app/model/app_model.h"
#include "app/screens/consent/qt_values.h"
#include "core/json/json_coding.h"
#include "core/presentation/profile_measure.h"
#include "core/record/consultant_profile.h"
#include "core/text/text.h"
#include "platform/storage/consultant_profile_store.h"

#include <QDir>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <fmt/format.h>

namespace norvail {

namespace {

// Makes an orange, non-wrapping warning label in the body face at the given size.
QLabel* tinted(const QString& text, int size, QWidget* parent)
{
    auto* label = textLabel(text, AppType::body(size), QPalette::WindowText, WordWrap::off, parent);
    tint(*label, Tint::orange);
    return label;
}

// The profile's path with the home folder written as "~".
QString homeRelative(const std::filesystem::path& file)
{
    // With home at /home/user, "/home/user/.local/x.md" becomes "~/.local/x.md". Checking for home
    // plus "/" keeps "/home/user2/..." unchanged. An empty home leaves the path as it is.
    const QString path = QString::fromStdString(file.string());
    const QString home = QDir::homePath();
    if (!home.isEmpty() && path.startsWith(home + QLatin1Char('/')))
        return QStringLiteral("~") + path.mid(home.size());
    return path;
}

} // namespace

ProfileEditor::ProfileEditor(
    AppModel& model, FileDialogs* dialogs, RevealService* reveal, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_dialogs(dialogs)
    , m_reveal(reveal)
{
    setObjectName(QStringLiteral("settings.profile"));
    auto* card = CardWidgets::cardIn(this);
    auto* column = card->contentLayout();
    column->setSpacing(Spacing::group);

    auto* titleRow = new QHBoxLayout;
    titleRow->addWidget(textLabel(QStringLiteral("Your expertise"), TextRole::sectionTitle(),
        QPalette::WindowText, WordWrap::off, card));
    titleRow->addStretch();
    // The pill starts empty, and refresh sets its text and tint.
    m_pill = new StatusPill({}, std::nullopt, card);
    m_pill->setObjectName(QStringLiteral("profile.pill"));
    titleRow->addWidget(m_pill);
    column->addLayout(titleRow);
    column->addWidget(textLabel(
        QStringLiteral("Your tools, experience and past work, in Markdown. Norvail sends this to "
                       "your selected AI provider with call-plan and recap requests so it can tell "
                       "you whether your experience fits the lead. Don't include passwords, keys "
                       "or client contact details. To fill it in by interview, run the "
                       "norvail-expertise-interview skill in Claude Code or Codex."),
        TextRole::control(), secondaryStyleRole, WordWrap::on, card));

    m_editor = new TextEditor(card);
    m_editor->setObjectName(QStringLiteral("profile.editor"));
    // The system fixed-pitch font, set to 13 px, for editing Markdown.
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fixed.setPixelSize(13);
    m_editor->setFont(fixed);
    m_editor->setMinimumHeight(200);
    m_editor->setMaximumHeight(360);
    m_editor->setAccessibleName(QStringLiteral("Your expertise profile, Markdown"));
    column->addWidget(m_editor);

    auto* measureRow = new QHBoxLayout;
    m_measure = textLabel({}, TextRole::caption(), secondaryStyleRole, WordWrap::off, card);
    m_measure->setObjectName(QStringLiteral("profile.measure"));
    m_tooLong = tinted({}, 11, card);
    m_tooLong->setObjectName(QStringLiteral("profile.tooLong"));
    m_unsaved = tinted(QStringLiteral("Unsaved changes"), 11, card);
    m_unsaved->setObjectName(QStringLiteral("profile.unsaved"));
    measureRow->addWidget(m_measure);
    measureRow->addWidget(m_tooLong);
    measureRow->addWidget(m_unsaved);
    measureRow->addStretch();
    column->addLayout(measureRow);

    auto* buttons = new QHBoxLayout;
    // Every button is created as a child of the card.
    const auto makeButton = [card](const QString& text, ButtonKind kind, const QString& name) {
        return CardWidgets::button(text, kind, name, card);
    };
    m_save
        = makeButton(QStringLiteral("Save"), ButtonKind::primary, QStringLiteral("profile.save"));
    auto* reloadButton = makeButton(
        QStringLiteral("Reload"), ButtonKind::secondary, QStringLiteral("profile.reload"));
    auto* importButton = makeButton(
        QStringLiteral("Import…"), ButtonKind::secondary, QStringLiteral("profile.import"));
    auto* show = makeButton(
        QStringLiteral("Show file in folder"), ButtonKind::plain, QStringLiteral("profile.show"));
    show->setFont(TextRole::footnote());
    tint(*show, Tint::blue);
    buttons->addWidget(m_save);
    buttons->addWidget(reloadButton);
    buttons->addWidget(importButton);
    buttons->addStretch();
    buttons->addWidget(show);
    column->addLayout(buttons);

    m_note = textLabel({}, TextRole::footnote(), secondaryStyleRole, WordWrap::on, card);
    m_note->setObjectName(QStringLiteral("profile.note"));
    m_note->hide();
    column->addWidget(m_note);

    // This fallback is shown if asking the model for the profile file throws.
    QString location = QStringLiteral("~/.local/share/Norvail/consultant-profile.md");
    try {
        location = homeRelative(m_model.consultantProfileFile());
    } catch (...) {
        // The folder cannot be made now; the usual place is named instead.
    }
    auto* stored = textLabel(QStringLiteral("Stored at %1, readable only by your account. It is "
                                            "never used as evidence about the lead.")
                                 .arg(location),
        TextRole::caption(), QPalette::WindowText, WordWrap::on, card);
    stored->setObjectName(QStringLiteral("profile.location"));
    tint(*stored, Tint::subtle);
    column->addWidget(stored);

    // The first text is the profile the model holds.
    m_saved = QString::fromStdString(m_model.ai().consultantProfile());
    m_editor->setPlainText(m_saved);

    connect(m_editor, &QPlainTextEdit::textChanged, this, [this] { refresh(); });
    connect(m_save, &QPushButton::clicked, this, [this] { save(); });
    // The confirmation appears only when there are edits to lose. Otherwise the profile reloads at
    // once.
    connect(reloadButton, &QPushButton::clicked, this, [this] {
        if (unsaved())
            askBeforeReload();
        else
            reload(/*discarding=*/false);
    });
    // The import and show handlers use m_dialogs and m_reveal directly, so they depend on these
    // buttons being disabled whenever the service is null.
    importButton->setEnabled(m_dialogs != nullptr);
    show->setEnabled(m_reveal != nullptr);
    // import() returns a QCoro task, which is passed to launch.
    connect(importButton, &QPushButton::clicked, this, [this] { launch(import()); });
    connect(show, &QPushButton::clicked, this, [this] {
        // consultantProfileFile can throw. When it does, the click has no effect.
        try {
            m_reveal->reveal(m_model.consultantProfileFile());
        } catch (...) {
            // Without a storage folder there is nothing to show.
        }
    });
    // A model-side profile change updates the pill and measure only. The editor text and m_saved
    // stay as they are.
    connect(&m_model, &AppModel::consultantProfileChanged, this, [this] { refresh(); });
    refresh();
}

QString ProfileEditor::text() const
{
    return m_editor->toPlainText();
}

bool ProfileEditor::unsaved() const
{
    return text() != m_saved;
}

void ProfileEditor::refresh()
{
    const bool saved = m_model.hasConsultantProfile();
    m_pill->setText(saved ? QStringLiteral("Profile saved") : QStringLiteral("No profile yet"));
    m_pill->setTint(saved ? std::optional(Tint::green) : std::nullopt);

    // The measure reflects what would be sent. Counts are grouped for the locale, so 12345 shows
    // as "12,345" in an English locale.
    const ProfileMeasure measure = measureProfile(text().toStdString());
    const QLocale locale;
    const auto grouped
        = [&locale](std::size_t value) { return locale.toString(static_cast<qulonglong>(value)); };
    m_measure->setText(
        QStringLiteral("%1 / %2 characters · %3 / %4 bytes sent")
            .arg(grouped(measure.sentCharacters), grouped(ConsultantProfile::maxCharacters),
                grouped(measure.sentBytes), grouped(ConsultantProfile::maxBytes)));
    // The too-long state is stored as a dynamic property as well as through the orange tint.
    m_measure->setProperty("tooLong", measure.tooLong);
    tint(*m_measure, measure.tooLong ? Tint::orange : Tint::secondaryStyle);
    m_tooLong->setVisible(measure.tooLong);
    // The message uses sentCharacters, the number of characters actually sent. It is set even
    // while hidden.
    m_tooLong->setText(QString::fromStdString(
        fmt::format("Too long: only the first {} characters are sent.", measure.sentCharacters)));
    m_unsaved->setVisible(unsaved());
    // Save is enabled only while the editor differs from m_saved.
    m_save->setEnabled(unsaved());
}

void ProfileEditor::setNote(std::optional<QString> note)
{
    // nullopt hides the note and leaves it with empty text.
    m_note->setVisible(note.has_value());
    m_note->setText(note.value_or(QString()));
}

void ProfileEditor::save()
{
    const QString typed = text();
    // When saving fails, m_saved and the note stay unchanged, so the edits still count as unsaved.
    if (!m_model.saveConsultantProfile(typed.toStdString()))
        return;
    // After a successful save, m_saved matches the editor, so the next refresh clears the unsaved
    // state.
    m_saved = typed;
    setNote(QStringLiteral("Saved on this computer. The next call plan and recap use it."));
    refresh();
}

void ProfileEditor::askBeforeReload()
{
    // The box is window-modal through open() and deletes itself on close. Its title is also used
    // as its main text.
    auto* box = new QMessageBox(QMessageBox::Warning,
        QStringLiteral("Discard your unsaved changes and reload the saved profile?"), QString(),
        QMessageBox::NoButton, this);
    box->setObjectName(QStringLiteral("profile.reloadConfirmation"));
    box->setText(box->windowTitle());
    QPushButton* discard = box->addButton(
        QStringLiteral("Discard changes and reload"), QMessageBox::DestructiveRole);
    box->addButton(QStringLiteral("Keep editing"), QMessageBox::RejectRole);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Only the destructive button reloads. "Keep editing" or closing the box leaves the edits in
    // place.
    connect(box, &QMessageBox::finished, this, [this, box, discard] {
        if (box->clickedButton() == discard)
            reload(/*discarding=*/true);
    });
    box->open();
}

void ProfileEditor::reload(bool discarding)
{
    // nullopt means the reload failed, and the editor and m_saved are left untouched.
    const std::optional<std::string> loaded = m_model.reloadConsultantProfile();
    if (!loaded)
        return;
    m_saved = QString::fromStdString(*loaded);
    m_editor->setPlainText(m_saved);
    QString note = discarding ? QStringLiteral("Unsaved changes were discarded. ") : QString();
    // An empty loaded text is reported as there being no saved file yet.
    note += loaded->empty() ? QStringLiteral("No saved profile file yet.")
                            : QStringLiteral("Reloaded from the saved file.");
    setNote(note);
    refresh();
}

QCoro::Task<> ProfileEditor::import()
{
    // The dialog is awaited, and the editor can be destroyed meanwhile. The QPointer is checked
    // after co_await, before any member is used.
    const QPointer<ProfileEditor> self(this);
    auto asked = m_dialogs->chooseOpenFile(QStringLiteral("Import expertise profile"),
        FileKinds {
            .nameFilters = { QStringLiteral("Markdown or text (*.md *.markdown *.txt *.text)") },
            .extensions = { QStringLiteral("md"), QStringLiteral("markdown"), QStringLiteral("txt"),
                QStringLiteral("text") },
            .anyText = true });
    const FileChoice chosen = co_await std::move(asked);
    if (!self)
        co_return;
    // A refused choice is reported with the profile store's own message for unreadable bytes.
    if (chosen.refused) {
        // A file of another kind reads as the profile store reports bytes that are not text.
        m_model.setError("Could not import this file: "
            + ConsultantProfileStore::Failure(ConsultantProfileStore::Failure::Kind::unreadable)
                  .message());
        co_return;
    }
    // No path means the user cancelled, so nothing happens.
    if (!chosen.path)
        co_return;
    std::string read;
    try {
        // A store failure and any other std::exception are both reported with the same prefix. The
        // editor keeps its text.
        read = ConsultantProfileStore::read(*chosen.path);
    } catch (const ConsultantProfileStore::Failure& failure) {
        m_model.setError("Could not import this file: " + failure.message());
        co_return;
    } catch (const std::exception& failure) {
        m_model.setError(std::string("Could not import this file: ") + failure.what());
        co_return;
    }
    // Only the editor is filled, and m_saved is not. The import therefore shows as unsaved until
    // the user presses Save.
    m_editor->setPlainText(QString::fromStdString(read));
    setNote(QStringLiteral("Imported %1. Review it, then Save.")
                .arg(QString::fromStdString(chosen.path->filename().string())));
    refresh();
}

} // namespace norvail

#include "moc_profile_editor.cpp"
