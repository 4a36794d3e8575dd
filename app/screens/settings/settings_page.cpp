/*
 * Builds the Settings page as one column: a heading, then three cards built here ("Look & feel",
 * "Processing & capture", "Your local record") interleaved with section widgets built elsewhere,
 * each given the model and whichever services it needs. Widgets whose text or enabled state
 * follows the model are kept as members and updated by refresh, which runs at the end of
 * construction and again on each model signal connected there. Language changes, pause, resume,
 * end and deletion are coroutines handed to launch, and their results reach the page through those
 * same signals. askToDelete keeps m_deleting true while its confirmation box is open.
 */
#include "app/screens/settings/settings_page.h"

#include "app/controllers/async/async.h"
#include "app/design/app_type.h"
#include "app/design/card.h"
#include "app/design/metrics.h"
#include "app/design/norvail_style.h"
#include "app/design/page_heading.h"
#include "app/design/palette.h"
#include "app/design/picker.h"
#include "app/design/segmented_picker.h"
#include "app/design/surface.h"
#include "app/design/symbol.h"
#include "app/design/symbol_mark.h"
#include "app/design/text_label.h"
#include "app/model/app_model.h"
#include "app/model/coaching_commands.h"
#include "app/model/retention_operations.h"
#include "app/screens/consent/consent_view.h"
#include "app/screens/consent/qt_values.h"
#include "app/screens/settings/budget_view.h"
#include "app/screens/settings/diagnostics_view.h"
#include "app/screens/settings/profile_editor.h"
#include "app/screens/settings/provider_card.h"
#include "app/screens/settings/retention_view.h"
#include "core/json/json_coding.h"
#include "core/text/text.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>
#include <qcoro/qcorotask.h>

namespace norvail {

namespace {

using CardWidgets::qs;

QLabel* heading(const QString& text, QWidget* parent)
{
    return CardWidgets::headingLabel(text, parent);
}

// A control after its label: "Appearance" and its picker.
QWidget* labelled(const QString& label, QWidget* control, QWidget* parent)
{
    // Caps the control's width so a picker doesn't stretch across the whole card.
    control->setMaximumWidth(320);
    return CardWidgets::titled(label, control, 13, parent);
}

} // namespace

SettingsPage::SettingsPage(AppModel& model, SettingsServices services, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_services(services)
{
    setObjectName(QStringLiteral("screen.settings"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(Spacing::page);
    column->addWidget(new PageHeading(QStringLiteral("A quiet, deliberate companion"),
        QStringLiteral("Make it work for you."),
        QStringLiteral(
            "Local records are authoritative. Processing and permissions stay explicit."),
        this));
    // The order of the addWidget calls is the order of the sections on the page.
    column->addWidget(buildLook());

    auto* provider = new ProviderCard(model, this);
    provider->setReveal(services.reveal);
    column->addWidget(provider);
    column->addWidget(new ProfileEditor(model, services.dialogs, services.reveal, this));
    // Budget figures are formatted with the system locale, not with the coaching language chosen
    // below.
    column->addWidget(new BudgetView(model, QLocale::system(), this));
    column->addWidget(new DiagnosticsView(model, services.reveal, this));
    column->addWidget(buildProcessing());
    column->addWidget(new ConsentView(model, services.dialogs, this));
    column->addWidget(new RetentionView(model, services.dialogs, this));
    column->addWidget(buildLocalRecord());

    // Each of these four sources changes something refresh shows: the state sets the language and
    // pause phase, the provider names the company in both texts, the live call decides whether
    // language and resume are allowed, and the window icon controller reports the icon issue.
    connect(&m_model, &AppModel::stateChanged, this, [this] { refresh(); });
    connect(&m_model, &AppModel::selectedProviderChanged, this, [this] { refresh(); });
    connect(&m_model.live(), &LiveCallController::changed, this, [this] { refresh(); });
    connect(&m_model.windowIcon(), &WindowIconController::changed, this, [this] { refresh(); });
    // refresh reads m_language, m_resume, m_processingText, m_pauseText and m_iconIssue, so it can
    // only run after buildLook and buildProcessing have created them; this call also fills the
    // texts that would otherwise stay empty until the first signal.
    refresh();
}

QWidget* SettingsPage::buildLook()
{
    auto* card = new Surface(this);
    card->setObjectName(QStringLiteral("settings.look"));
    auto* column = card->contentLayout();
    column->setSpacing(Spacing::panel);
    column->addWidget(heading(QStringLiteral("Look & feel"), card));

    auto* appearance = new SegmentedPicker;
    appearance->setObjectName(QStringLiteral("settings.appearance"));
    // Each segment's id is the enum's integer value, so the id from currentChanged casts straight
    // back to Appearance.
    for (Appearance value : allAppearances())
        appearance->addSegment(qs(title(value)), static_cast<int>(value));
    appearance->setCurrent(static_cast<int>(m_model.appearance()));
    connect(appearance, &SegmentedPicker::currentChanged, this,
        [this](int id) { m_model.setAppearance(static_cast<Appearance>(id)); });
    // The sidebar's picker sets the same value.
    connect(&m_model, &AppModel::appearanceChanged, appearance,
        [this, appearance] { appearance->setCurrent(static_cast<int>(m_model.appearance())); });
    column->addWidget(labelled(QStringLiteral("Appearance"), appearance, card));

    auto* icon = new SegmentedPicker;
    icon->setObjectName(QStringLiteral("settings.windowIcon"));
    for (WindowIconChoice value : allWindowIconChoices())
        icon->addSegment(qs(title(value)), static_cast<int>(value));
    // The window icon picker is set from the model only here; no model signal moves it afterwards.
    icon->setCurrent(static_cast<int>(m_model.windowIconChoice()));
    connect(icon, &SegmentedPicker::currentChanged, this,
        [this](int id) { m_model.setWindowIconChoice(static_cast<WindowIconChoice>(id)); });
    column->addWidget(labelled(QStringLiteral("Window icon"), icon, card));

    auto* previews = new QHBoxLayout;
    previews->setSpacing(Spacing::panel);
    // One 48x48 cell per artwork: the controller's preview when it yields a pixmap, otherwise an
    // orange warning symbol and a caption ending in " unavailable". Both branches fix the size at
    // 48x48 so the row stays aligned.
    for (WindowIconArtwork artwork : allWindowIconArtworks()) {
        const QString name = qs(title(artwork));
        auto* box = new QVBoxLayout;
        box->setSpacing(Spacing::tight);
        const QIcon preview = m_model.windowIcon().preview(rawValue(artwork));
        // A null icon gives a null pixmap, which sends this artwork to the unavailable branch.
        const QPixmap picture = preview.isNull() ? QPixmap() : preview.pixmap(48, 48);
        QLabel* image = nullptr;
        if (!picture.isNull()) {
            image = new QLabel(card);
            // pixmap(48, 48) may return a smaller image; scaling with KeepAspectRatio brings it up
            // to fit the 48-pixel cell without distortion.
            image->setPixmap(picture.scaled(48, 48, Qt::KeepAspectRatio, Qt::SmoothTransformation));
            image->setAccessibleName(QStringLiteral("%1 window icon preview").arg(name));
        } else {
            image = new SymbolMark(Symbol::photoBadgeExclamationmark, 32, Tint::orange, card);
            image->setAccessibleName(QStringLiteral("%1 icon unavailable").arg(name));
        }
        image->setFixedSize(48, 48);
        image->setAlignment(Qt::AlignCenter);
        auto* caption = textLabel(picture.isNull() ? name + QStringLiteral(" unavailable") : name,
            TextRole::caption(), QPalette::WindowText, WordWrap::off, card);
        // The raw artwork value makes each caption's object name distinct.
        caption->setObjectName(
            QStringLiteral("settings.iconCaption.%1").arg(qs(rawValue(artwork))));
        box->addWidget(image, 0, Qt::AlignHCenter);
        box->addWidget(caption, 0, Qt::AlignHCenter);
        previews->addLayout(box);
    }
    previews->addStretch();
    column->addLayout(previews);
    column->addWidget(CardWidgets::secondaryLabel(
        QStringLiteral("Applies to Norvail's open windows (taskbar and window switcher; Wayland "
                       "shows the installed icon). The installed launcher icon stays light. System "
                       "follows your desktop's light or dark setting."),
        11, card));
    // Starts empty; refresh shows it only when the model reports an icon issue.
    m_iconIssue = textLabel({}, TextRole::footnote(), QPalette::WindowText, WordWrap::on, card);
    m_iconIssue->setObjectName(QStringLiteral("settings.iconIssue"));
    tint(*m_iconIssue, Tint::orange);
    column->addWidget(m_iconIssue);

    m_language = new Picker;
    m_language->setObjectName(QStringLiteral("settings.language"));
    m_language->addItem(QStringLiteral("English"), static_cast<int>(Language::english));
    m_language->addItem(QStringLiteral("Español"), static_cast<int>(Language::spanish));
    // activated fires only for a user's choice, not for refresh's setCurrentIndex, so resetting
    // the picker never sends another language change.
    connect(m_language, &QComboBox::activated, this, [this](int index) {
        const auto chosen = static_cast<Language>(m_language->itemData(index).toInt());
        launch(CoachingCommands::changeLanguage(m_model, chosen));
        // The picker shows the opportunity's language, also after a refusal.
        refresh();
    });
    column->addWidget(labelled(QStringLiteral("Coaching / speech language"), m_language, card));
    column->addWidget(CardWidgets::secondaryLabel(
        QStringLiteral("Norvail’s paper and ink, warm charcoal and cream. Original Newsreader and "
                       "Hanken Grotesk fonts are bundled for offline use."),
        13, card));
    return card;
}

// The raw audio line is fixed text with no model binding; only the processing and pause texts and
// the resume button change later.
QWidget* SettingsPage::buildProcessing()
{
    auto* card = new Surface(this);
    card->setObjectName(QStringLiteral("settings.processing"));
    auto* column = card->contentLayout();
    column->setSpacing(Spacing::cardSections);
    column->addWidget(heading(QStringLiteral("Processing & capture"), card));
    auto* retention = new QWidget(card);
    auto* retentionRow = new QHBoxLayout(retention);
    retentionRow->setContentsMargins(0, 0, 0, 0);
    retentionRow->addWidget(new SymbolMark(Symbol::waveformSlash, 14, Tint::green, retention));
    auto* retentionText = textLabel(QStringLiteral("Raw audio retention: off"), TextRole::control(),
        QPalette::WindowText, WordWrap::off, retention);
    tint(*retentionText, Tint::green);
    retentionRow->addWidget(retentionText);
    retentionRow->addStretch();
    column->addWidget(retention);
    m_processingText = CardWidgets::secondaryLabel({}, 13, card);
    m_processingText->setObjectName(QStringLiteral("settings.processingText"));
    column->addWidget(m_processingText);
    column->addWidget(CardWidgets::secondaryLabel(
        QStringLiteral("Norvail records the selected app's sound, or all system audio, through the "
                       "sound server (PulseAudio or PipeWire). Linux asks no permission for this, "
                       "so check the scope before you start. Muting your meeting app does not mute "
                       "Norvail’s microphone."),
        12, card));
    auto* buttons = new QHBoxLayout;
    const auto makeButton = [card](const QString& text, ButtonKind kind, const QString& name) {
        return CardWidgets::button(text, kind, name, card);
    };
    auto* pause = makeButton(QStringLiteral("Off-record pause"), ButtonKind::secondary,
        QStringLiteral("settings.pause"));
    // Kept as a member because refresh enables it only while processing is paused; pause and end
    // are never disabled here.
    m_resume = makeButton(
        QStringLiteral("Resume"), ButtonKind::secondary, QStringLiteral("settings.resume"));
    auto* end = makeButton(
        QStringLiteral("End / review"), ButtonKind::plain, QStringLiteral("settings.end"));
    buttons->addWidget(pause);
    buttons->addWidget(m_resume);
    buttons->addWidget(end);
    buttons->addStretch();
    column->addLayout(buttons);
    connect(pause, &QPushButton::clicked, this, [this] { launch(m_model.pause()); });
    connect(m_resume, &QPushButton::clicked, this, [this] { launch(m_model.resume()); });
    connect(end, &QPushButton::clicked, this, [this] { launch(m_model.end()); });
    m_pauseText = CardWidgets::secondaryLabel({}, 12, card);
    m_pauseText->setObjectName(QStringLiteral("settings.pauseText"));
    column->addWidget(m_pauseText);
    return card;
}

QWidget* SettingsPage::buildLocalRecord()
{
    auto* card = new Surface(this);
    card->setObjectName(QStringLiteral("settings.localRecord"));
    auto* column = card->contentLayout();
    column->setSpacing(Spacing::cardRows);
    column->addWidget(heading(QStringLiteral("Your local record"), card));
    column->addWidget(CardWidgets::secondaryLabel(
        QStringLiteral("Sources and evidence remain on this computer until you delete them. The "
                       "local database is not encrypted. Credentials use the system keyring; "
                       "reviewed exports are separate files under your control."),
        13, card));
    auto* remove = new QPushButton(QStringLiteral("Delete this opportunity…"), card);
    remove->setObjectName(QStringLiteral("settings.delete"));
    setButtonKind(*remove, ButtonKind::destructive);
    column->addWidget(remove, 0, Qt::AlignLeft);
    // Deletion always goes through the confirmation box, never straight from the click.
    connect(remove, &QPushButton::clicked, this, [this] { askToDelete(); });
    return card;
}

void SettingsPage::askToDelete()
{
    // Set before the box exists and cleared only in its finished handler, so deleting() is true
    // exactly while the box is up.
    m_deleting = true;
    auto* box = new QMessageBox(QMessageBox::Warning,
        QStringLiteral("Delete this opportunity and its local sources? Exported copies are "
                       "separate."),
        QString(), QMessageBox::NoButton, this);
    box->setObjectName(QStringLiteral("settings.deleteConfirmation"));
    // The question is passed as the window title and then copied into the body, so it appears in
    // both.
    box->setText(box->windowTitle());
    QPushButton* confirm
        = box->addButton(QStringLiteral("Delete local opportunity"), QMessageBox::DestructiveRole);
    box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Any way of closing other than the destructive button, such as Cancel, Escape or the window's
    // close control, leaves clickedButton different from confirm, so nothing is deleted.
    connect(box, &QMessageBox::finished, this, [this, box, confirm] {
        m_deleting = false;
        if (box->clickedButton() != confirm)
            return;
        launch(RetentionOperations::deleteOpportunity(m_model));
    });
    // open() shows the box window-modally and returns at once; the outcome arrives through
    // finished.
    box->open();
}

void SettingsPage::refresh()
{
    const std::shared_ptr<const OpportunityState> state = m_model.state();
    const LiveCallController& live = m_model.live();
    // With no state, the language picker and resume button keep what they last showed; only the
    // language picker's enabled flag and the texts below still update.
    if (state) {
        // findData gives -1 for a language that isn't one of the two items, and
        // setCurrentIndex(-1) leaves the picker with no selection.
        const int index = m_language->findData(static_cast<int>(state->language));
        m_language->setCurrentIndex(index);
        // Resume needs a paused phase and no pending pause request: a paused state while
        // pausePending is true still leaves the button off.
        m_resume->setEnabled(state->phase == ProcessingPhase::paused && !live.pausePending());
    }
    // The language can't change while a live call is engaged, whether or not a state exists.
    m_language->setEnabled(!live.engaged());
    const AIProvider provider = m_model.provider();
    m_processingText->setText(
        QStringLiteral("Start a real call from Live call after selecting sources and confirming "
                       "notice. Speech stays local; %1 receives only the authorized transcript "
                       "text. The fictional demo remains isolated.")
            .arg(qs(companyName(provider))));
    m_pauseText->setText(
        QStringLiteral("Quiet coaching only hides ordinary cards. Off-record pause invalidates "
                       "processing authority and cancels pending %1 work. Already transmitted data "
                       "cannot be recalled.")
            .arg(qs(displayName(provider))));
    // The note is hidden and emptied when there is no issue, so an old message never lingers.
    const std::optional<std::string> issue = m_model.windowIconIssue();
    m_iconIssue->setVisible(issue.has_value());
    m_iconIssue->setText(issue ? QString::fromStdString(*issue) : QString());
}

} // namespace norvail

#include "moc_settings_page.cpp"
