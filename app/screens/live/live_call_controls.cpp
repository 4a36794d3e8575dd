/*
 * Builds and keeps current the live call card. It has a set-up pane with source pickers, capture
 * options, cloud coaching and the notice box. It also has a call pane with two level meters,
 * resume, pause, end and retry buttons, and the provisional transcript. One refresh pass redraws
 * every widget from the LiveCallController, the AnalysisController, the app model and the route
 * and microphone monitors, and it runs on their change signals; meters and the partial transcript
 * have lighter passes of their own. User edits never set widgets directly but go to the
 * controller, mostly through editConfiguration, whose change signal then redraws. Monitors run
 * only while the card is shown.
 */
#include "app/screens/live/live_call_controls.h"

#include "app/design/app_type.h"
#include "app/design/card.h"
#include "app/design/elided_text.h"
#include "app/design/eyebrow.h"
#include "app/design/focus_order.h"
#include "app/design/metrics.h"
#include "app/design/norvail_style.h"
#include "app/design/palette.h"
#include "app/design/picker.h"
#include "app/design/plain_text.h"
#include "app/design/scheme_follower.h"
#include "app/design/status_pill.h"
#include "app/design/surface.h"
#include "app/design/symbol.h"
#include "app/design/symbol_label.h"
#include "app/design/text_label.h"
#include "app/model/app_model.h"
#include "app/screens/live/level_meter.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <QWidgetItem>
#include <algorithm>

namespace norvail {

namespace {

using callcontrols::CloudSetupNeed;

// Snapshot of the controller's state, the single input the callcontrols rules take to choose the
// pill, button titles and which controls are enabled.
callcontrols::CallFlags flags(const LiveCallController& live)
{
    return { .engaged = live.engaged(),
        .running = live.running(),
        .paused = live.paused(),
        .preparing = live.preparing(),
        .startupPending = live.startupPending(),
        .ending = live.ending(),
        .pausePending = live.pausePending(),
        .noticeConfirmed = live.noticeConfirmed() };
}

// A size of 0 keeps the style's default font. Any positive size switches to the body font at that
// point size.
QCheckBox* checkBox(const QString& text, const QString& name, int size, QWidget* parent)
{
    auto* box = new QCheckBox(text, parent);
    box->setObjectName(name);
    if (size > 0)
        box->setFont(AppType::body(size));
    return box;
}

// A wrapping body-text line that starts empty. Callers or refresh set its text.
QLabel* line(int size, const QString& name, QWidget* parent)
{
    auto* label = textLabel({}, AppType::body(size), QPalette::WindowText, WordWrap::on, parent);
    label->setObjectName(name);
    return label;
}

// Writes the box with toggled blocked, so when refresh mirrors the controller's state it is never
// taken as a user edit. A box already in the wanted state is left untouched.
void setChecked(QCheckBox& box, bool checked)
{
    if (box.isChecked() == checked)
        return;
    const QSignalBlocker blocker(box);
    box.setChecked(checked);
}

// Rebuilds the items only when the entry list differs from the one shown, so an unchanged list
// keeps its items. The `shown` vector keeps entries in item order, which lets the activated
// handlers map an item index back to its value. The current index then moves to the first entry
// whose value equals `chosen`; if none matches, the loop leaves the index as it is. All of this
// runs with the picker's signals blocked.
template <typename Value>
void fillPicker(QComboBox& picker, std::vector<audiosources::Entry<Value>>& shown,
    std::vector<audiosources::Entry<Value>> entries, const Value& chosen)
{
    const QSignalBlocker blocker(picker);
    if (entries != shown) {
        picker.clear();
        for (const auto& entry : entries)
            picker.addItem(QString::fromStdString(entry.title));
        shown = std::move(entries);
    }
    for (std::size_t index = 0; index < shown.size(); ++index) {
        if (shown[index].value == chosen) {
            picker.setCurrentIndex(static_cast<int>(index));
            break;
        }
    }
}

} // namespace

// m_lastProcessID starts at the configured process, so the first refresh treats that process as
// already handled and does not rewrite the selected application. The three monitors are created
// here but only started in showEvent.
LiveCallControls::LiveCallControls(AppModel& model, const LiveCallDevices& devices,
    OpenCloudSettings openCloudSettings, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_openCloudSettings(std::move(openCloudSettings))
    , m_route(devices.makeRouteMonitor())
    , m_microphones(devices.makeMicrophoneMonitor())
    , m_applications(devices.makeRunningApplications())
    , m_lastProcessID(model.live().configuration().processID)
{
    setObjectName(QStringLiteral("live.controls"));
    build();
    // Route and device changes redraw the whole card, e.g. the speaker warning from likelySpeakers
    // and the missing-microphone line from the device list.
    m_route->setObserver([this] { refresh(); });
    m_microphones->setObserver([this] { refresh(); });

    LiveCallController& live = model.live();
    connect(&live, &LiveCallController::changed, this, &LiveCallControls::refresh);
    // Levels and partial text change often, so they have narrow handlers that touch only the
    // meters or the transcript line instead of running a full refresh.
    connect(&live, &LiveCallController::levelsChanged, this, &LiveCallControls::refreshMeters);
    connect(&live, &LiveCallController::partialChanged, this, &LiveCallControls::refreshPartial);
    connect(&model.ai(), &AnalysisController::changed, this, &LiveCallControls::refresh);
    connect(&model, &AppModel::readyChanged, this, &LiveCallControls::refresh);
    connect(&model, &AppModel::selectedProviderChanged, this, &LiveCallControls::refresh);
    connect(&model, &AppModel::providerModelsChanged, this, &LiveCallControls::refresh);
    connect(&model, &AppModel::providerKeysChanged, this, &LiveCallControls::refresh);
    // The icons are drawn with the palette in effect: the start icon in the background colour, the
    // two refresh icons in ink.
    followScheme(*m_start, [this](const Palette& colors) {
        m_start->setIcon(SymbolIcon::icon(Symbol::waveform, 14, colors.background()));
    });
    for (QPushButton* refreshing : { m_refreshMicrophones, m_refreshApps }) {
        followScheme(*refreshing, [refreshing](const Palette& colors) {
            refreshing->setIcon(SymbolIcon::icon(Symbol::arrowClockwise, 12, colors.ink()));
        });
    }
    // The lining-up measures size hints, so it needs the titles and buttons built with their texts
    // first.
    lineUpPickers();
    // Fills every widget once before any signal arrives.
    refresh();
    refreshMeters();
    refreshPartial();
}

// The three source pickers start and end at the same places: their titles take the widest
// title's width, and what follows each picker (a refresh button, or nothing after the engine
// picker) the widest button's.
void LiveCallControls::lineUpPickers()
{
    // Each title gets the widest title's width. With titles 110, 96 and 104 pixels wide, all three
    // get a minimum of 110.
    int titleWidth = 0;
    for (const QLabel* title : m_pickerTitles)
        titleWidth = std::max(titleWidth, title->sizeHint().width());
    for (QLabel* title : m_pickerTitles)
        title->setMinimumWidth(titleWidth);
    // Both refresh buttons take the wider button's width, so the two pickers end at the same x.
    const int trailingWidth
        = std::max(m_refreshMicrophones->sizeHint().width(), m_refreshApps->sizeHint().width());
    m_refreshMicrophones->setMinimumWidth(trailingWidth);
    m_refreshApps->setMinimumWidth(trailingWidth);
    // A button's place in a row leaves out the room its focus ring takes beyond it; the empty
    // place after the engine picker takes the same place, not the button's whole width.
    m_engineTrailing->setMinimumWidth(QWidgetItem(m_refreshApps).sizeHint().width());
}

LiveCallControls::~LiveCallControls()
{
    // Stops the monitors if the card was still shown, so the observers, which capture this, stop
    // being driven once the card is gone.
    stopMonitors();
}

void LiveCallControls::build()
{
    auto* card = CardWidgets::cardIn(this);
    QVBoxLayout* column = card->contentLayout();
    column->setSpacing(Spacing::cardRows);

    auto* header = new QHBoxLayout;
    header->addWidget(new Eyebrow(QStringLiteral("Your call companion"), card));
    header->addStretch();
    // The pill starts empty. Refresh sets its text and tint from headerPill.
    m_pill = new StatusPill({}, std::nullopt, card);
    m_pill->setObjectName(QStringLiteral("live.pill"));
    header->addWidget(m_pill);
    column->addLayout(header);

    // The microphone row is built first because buildSetup places it in the set-up column. Refresh
    // later moves it between the two panes.
    m_microphoneRow = buildMicrophoneRow();
    m_setup = buildSetup();
    m_call = buildCall();
    column->addWidget(m_setup);
    column->addWidget(m_call);

    m_speakerWarning
        = new SymbolLabel(Symbol::headphones, 14, {}, TextRole::footnote(), Tint::orange, card);
    m_speakerWarning->label()->setObjectName(QStringLiteral("live.speakerWarning"));
    m_status = line(12, QStringLiteral("live.status"), card);
    // The status line can be selected with the mouse, e.g. to copy a message.
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_aiStatus = line(12, QStringLiteral("live.aiStatus"), card);
    auto* retention = line(11, QStringLiteral("live.retention"), card);
    retention->setText(QStringLiteral("No raw audio is retained. Meeting mute and Norvail\u2019s "
                                      "off-record control are independent."));
    tint(*retention, Tint::subtle);
    column->addWidget(m_speakerWarning);
    column->addWidget(m_status);
    column->addWidget(m_aiStatus);
    column->addWidget(retention);
}

QWidget* LiveCallControls::buildMicrophoneRow()
{
    auto* row = new QWidget(this);
    row->setObjectName(QStringLiteral("live.microphoneRow"));
    auto* column = new QVBoxLayout(row);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(Spacing::tight);
    auto* pickerRow = new QHBoxLayout;
    pickerRow->setSpacing(Spacing::related);
    // The three entries of m_pickerTitles are filled across the build functions, in on-screen
    // order, for lineUpPickers to measure.
    m_pickerTitles[0] = textLabel(QStringLiteral("Microphone source"), TextRole::footnote(),
        QPalette::WindowText, WordWrap::off, row);
    pickerRow->addWidget(m_pickerTitles[0]);
    m_microphonePicker = new Picker(row);
    m_microphonePicker->setObjectName(QStringLiteral("live.microphoneSource"));
    m_microphonePicker->setAccessibleName(QStringLiteral("Microphone source"));
    m_refreshMicrophones = actionButton(QStringLiteral("Refresh microphones"), ButtonKind::plain,
        QStringLiteral("live.refreshMicrophones"), row);
    m_refreshMicrophones->setFont(TextRole::footnote());
    m_refreshMicrophones->setProperty("symbol", QStringLiteral("arrow.clockwise"));
    pickerRow->addWidget(m_microphonePicker, 1);
    pickerRow->addWidget(m_refreshMicrophones);
    column->addLayout(pickerRow);
    // Refresh shows this line only when microphoneMissing reports the selected input absent.
    m_microphoneMissing = line(11, QStringLiteral("live.microphoneMissing"), row);
    m_microphoneMissing->setText(
        QStringLiteral("Reconnect the selected microphone or choose another input."));
    column->addWidget(m_microphoneMissing);

    // activated fires only on user choice. The index is checked against m_microphoneEntries before
    // use, so -1 or a stale index is ignored.
    connect(m_microphonePicker, &QComboBox::activated, this, [this](int index) {
        if (index < 0 || static_cast<std::size_t>(index) >= m_microphoneEntries.size())
            return;
        m_model.live().setMicrophoneSelection(
            m_microphoneEntries[static_cast<std::size_t>(index)].value);
    });
    // Rereads the device list and redraws at once, so the picker lists the new devices without
    // waiting for a monitor callback.
    connect(m_refreshMicrophones, &QPushButton::clicked, this, [this] {
        m_microphones->refresh();
        refresh();
    });
    return row;
}

QWidget* LiveCallControls::buildSetup()
{
    auto* setup = new QWidget(this);
    setup->setObjectName(QStringLiteral("live.setup"));
    // Kept as a member so refresh can put the microphone row back into this column.
    m_setupColumn = new QVBoxLayout(setup);
    QVBoxLayout* column = m_setupColumn;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(Spacing::cardRows);

    auto* sources = new QHBoxLayout;
    m_meetingAudio
        = checkBox(QStringLiteral("Meeting audio"), QStringLiteral("live.meetingAudio"), 0, setup);
    m_microphone
        = checkBox(QStringLiteral("Microphone"), QStringLiteral("live.microphone"), 0, setup);
    sources->addWidget(m_meetingAudio);
    sources->addWidget(m_microphone);
    sources->addStretch();
    column->addLayout(sources);
    // The microphone row sits at index 1, right after the source boxes. Refresh reinserts it at
    // the same index when the set-up pane becomes its home again.
    column->addWidget(m_microphoneRow);

    auto* meetingRow = new QHBoxLayout;
    meetingRow->setSpacing(Spacing::related);
    m_pickerTitles[1] = textLabel(QStringLiteral("Meeting source"), TextRole::footnote(),
        QPalette::WindowText, WordWrap::off, setup);
    meetingRow->addWidget(m_pickerTitles[1]);
    m_meetingPicker = new Picker(setup);
    m_meetingPicker->setObjectName(QStringLiteral("live.meetingSource"));
    m_meetingPicker->setAccessibleName(QStringLiteral("Meeting source"));
    m_refreshApps = actionButton(QStringLiteral("Refresh apps"), ButtonKind::plain,
        QStringLiteral("live.refreshApps"), setup);
    m_refreshApps->setFont(TextRole::footnote());
    m_refreshApps->setProperty("symbol", QStringLiteral("arrow.clockwise"));
    meetingRow->addWidget(m_meetingPicker, 1);
    meetingRow->addWidget(m_refreshApps);
    column->addLayout(meetingRow);

    auto* engineRow = new QHBoxLayout;
    engineRow->setSpacing(Spacing::related);
    m_pickerTitles[2] = textLabel(QStringLiteral("Capture engine"), TextRole::footnote(),
        QPalette::WindowText, WordWrap::off, setup);
    engineRow->addWidget(m_pickerTitles[2]);
    m_engine = new Picker(setup);
    m_engine->setObjectName(QStringLiteral("live.captureEngine"));
    m_engine->setAccessibleName(QStringLiteral("Capture engine"));
    // Engine items follow allCaptureBackends order, so an item index and an array index are the
    // same in both directions.
    for (CaptureBackend backend : allCaptureBackends)
        m_engine->addItem(qtext(label(backend)));
    engineRow->addWidget(m_engine, 1);
    // An empty placeholder, sized in lineUpPickers, so the engine picker ends where the other two
    // do.
    m_engineTrailing = new QWidget(setup);
    engineRow->addWidget(m_engineTrailing);
    column->addLayout(engineRow);
    m_scope = line(11, QStringLiteral("live.scope"), setup);
    column->addWidget(m_scope);

    m_fastSpeech = checkBox(
        QStringLiteral("Faster transcript (text arrives sooner, with less context per phrase)"),
        QStringLiteral("live.fastSpeech"), 12, setup);
    m_echoCancellation = checkBox(QStringLiteral("Echo cancellation on my microphone"),
        QStringLiteral("live.echoCancellation"), 12, setup);
    column->addWidget(m_fastSpeech);
    column->addWidget(m_echoCancellation);
    auto* labelBlock = new QVBoxLayout;
    labelBlock->setSpacing(Spacing::textLines);
    m_labelSpeakers
        = checkBox(QStringLiteral("Label my microphone as You and the call audio as Them"),
            QStringLiteral("live.labelSpeakers"), 12, setup);
    auto* labelNote = line(11, QStringLiteral("live.labelNote"), setup);
    labelNote->setText(QStringLiteral("Turn off if someone else shares your microphone."));
    tint(*labelNote, Tint::secondary);
    labelNote->setContentsMargins(20, 0, 0, 0);
    labelBlock->addWidget(m_labelSpeakers);
    labelBlock->addWidget(labelNote);
    column->addLayout(labelBlock);

    // No text yet. Refresh names the selected provider in it on every pass.
    m_cloud = checkBox({}, QStringLiteral("live.cloud"), 0, setup);
    column->addWidget(m_cloud);
    m_cloudBlock = new QWidget(setup);
    m_cloudBlock->setObjectName(QStringLiteral("live.cloudBlock"));
    auto* cloudColumn = new QVBoxLayout(m_cloudBlock);
    cloudColumn->setContentsMargins(0, 0, 0, 0);
    m_includeNotes = checkBox(QStringLiteral("Include the lead brief and typed notes"),
        QStringLiteral("live.includeNotes"), 12, m_cloudBlock);
    m_sendsLine = line(11, QStringLiteral("live.sendsLine"), m_cloudBlock);
    auto* recapLine = line(11, QStringLiteral("live.recapLine"), m_cloudBlock);
    recapLine->setText(QStringLiteral(
        "Ending a cloud call can request a recap and a draft. The draft can include related call "
        "notes and which record fields are already filled."));
    tint(*m_sendsLine, Tint::secondary);
    tint(*recapLine, Tint::secondary);
    cloudColumn->addWidget(m_includeNotes);
    cloudColumn->addWidget(m_sendsLine);
    cloudColumn->addWidget(recapLine);
    // Shown by refresh only while cloudSetupSection reports something to set up. Its line and
    // button text come from that need.
    m_cloudSetupBlock = new QWidget(m_cloudBlock);
    m_cloudSetupBlock->setObjectName(QStringLiteral("live.cloudSetup"));
    auto* setupColumn = new QVBoxLayout(m_cloudSetupBlock);
    setupColumn->setContentsMargins(0, 0, 0, 0);
    setupColumn->setSpacing(Spacing::symbolToText);
    m_cloudSetupLine = line(12, QStringLiteral("live.cloudSetupLine"), m_cloudSetupBlock);
    auto* localHint = line(12, QStringLiteral("live.cloudLocalHint"), m_cloudSetupBlock);
    localHint->setText(QStringLiteral("Turn off cloud coaching to start with local coaching."));
    tint(*localHint, Tint::secondary);
    m_cloudSetupButton = actionButton(
        {}, ButtonKind::secondary, QStringLiteral("live.cloudSetupButton"), m_cloudSetupBlock);
    setupColumn->addWidget(m_cloudSetupLine);
    setupColumn->addWidget(localHint);
    setupColumn->addWidget(m_cloudSetupButton, 0, Qt::AlignLeft);
    cloudColumn->addWidget(m_cloudSetupBlock);
    column->addWidget(m_cloudBlock);

    m_notice = checkBox(
        QStringLiteral("Participants have been notified and this capture/processing is permitted"),
        QStringLiteral("live.notice"), 12, setup);
    column->addWidget(m_notice);
    m_start = actionButton({}, ButtonKind::primary, QStringLiteral("live.start"), setup);
    column->addWidget(m_start, 0, Qt::AlignLeft);
    m_startHint = line(11, QStringLiteral("live.startHint"), setup);
    column->addWidget(m_startHint);

    LiveCallController& live = m_model.live();
    // Each capture box changes one field through editConfiguration. The controller's change signal
    // then redraws the card.
    connect(m_meetingAudio, &QCheckBox::toggled, this,
        [this](bool on) { editConfiguration([on](CaptureConfiguration& c) { c.meeting = on; }); });
    connect(m_microphone, &QCheckBox::toggled, this, [this](bool on) {
        editConfiguration([on](CaptureConfiguration& c) { c.microphone = on; });
    });
    connect(m_fastSpeech, &QCheckBox::toggled, this, [this](bool on) {
        editConfiguration([on](CaptureConfiguration& c) { c.fastSpeechResults = on; });
    });
    connect(m_echoCancellation, &QCheckBox::toggled, this, [this](bool on) {
        editConfiguration([on](CaptureConfiguration& c) { c.echoCancellation = on; });
    });
    // These four settings live outside CaptureConfiguration and go straight to the controller's
    // setters.
    connect(m_labelSpeakers, &QCheckBox::toggled, &live, &LiveCallController::setLabelSpeakers);
    connect(m_cloud, &QCheckBox::toggled, &live, &LiveCallController::setCloudEnabled);
    connect(
        m_includeNotes, &QCheckBox::toggled, &live, &LiveCallController::setIncludeExistingNotes);
    connect(m_notice, &QCheckBox::toggled, &live, &LiveCallController::setNoticeConfirmed);
    // An entry's value may be an empty process ID. The chosen app's name and selected application
    // are filled in later by processChanged, during the refresh this edit triggers.
    connect(m_meetingPicker, &QComboBox::activated, this, [this](int index) {
        if (index < 0 || static_cast<std::size_t>(index) >= m_meetingEntries.size())
            return;
        const std::optional<std::int32_t> chosen
            = m_meetingEntries[static_cast<std::size_t>(index)].value;
        editConfiguration([chosen](CaptureConfiguration& c) { c.processID = chosen; });
    });
    connect(m_refreshApps, &QPushButton::clicked, this, [this] {
        refreshProcesses();
        refresh();
    });
    connect(m_engine, &QComboBox::activated, this, [this](int index) {
        // The index is checked against allCaptureBackends, whose order the items follow.
        if (index < 0 || static_cast<std::size_t>(index) >= allCaptureBackends.size())
            return;
        const CaptureBackend backend = allCaptureBackends[static_cast<std::size_t>(index)];
        editConfiguration([backend](CaptureConfiguration& c) { c.backend = backend; });
    });
    // Opens settings at the current need. It does nothing when there is no need or no callback was
    // given.
    connect(m_cloudSetupButton, &QPushButton::clicked, this, [this] {
        if (m_cloudSetup && m_openCloudSettings)
            m_openCloudSettings(*m_cloudSetup);
    });
    connect(m_start, &QPushButton::clicked, this, &LiveCallControls::start);
    return setup;
}

QWidget* LiveCallControls::buildCall()
{
    auto* call = new QWidget(this);
    call->setObjectName(QStringLiteral("live.call"));
    // Kept as a member so refresh can insert the microphone row here during an off-record pause.
    m_callColumn = new QVBoxLayout(call);
    QVBoxLayout* column = m_callColumn;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(Spacing::cardRows);
    auto* meters = new QHBoxLayout;
    meters->setSpacing(Spacing::panel);
    m_microphoneMeter = new LevelMeter(QStringLiteral("Microphone"), call);
    m_microphoneMeter->setObjectName(QStringLiteral("live.microphoneMeter"));
    m_meetingMeter = new LevelMeter(QStringLiteral("Meeting"), call);
    m_meetingMeter->setObjectName(QStringLiteral("live.meetingMeter"));
    meters->addWidget(m_microphoneMeter, 1);
    meters->addWidget(m_meetingMeter, 1);
    column->addLayout(meters);

    auto* buttons = new QHBoxLayout;
    m_resume = actionButton(
        QStringLiteral("Resume"), ButtonKind::primary, QStringLiteral("live.resume"), call);
    m_pause = actionButton(QStringLiteral("Off-record pause"), ButtonKind::secondary,
        QStringLiteral("live.pause"), call);
    m_end = actionButton({}, ButtonKind::secondary, QStringLiteral("live.end"), call);
    m_retry = actionButton(
        QStringLiteral("Retry analysis"), ButtonKind::plain, QStringLiteral("live.retry"), call);
    buttons->addWidget(m_resume);
    buttons->addWidget(m_pause);
    buttons->addWidget(m_end);
    buttons->addWidget(m_retry);
    buttons->addStretch();
    column->addLayout(buttons);
    m_echo = line(11, QStringLiteral("live.echo"), call);
    column->addWidget(m_echo);
    m_partial = new ElidedText({}, 3, call);
    m_partial->setObjectName(QStringLiteral("live.partial"));
    m_partial->setFont(TextRole::footnote());
    m_partial->setAccessibleName(QStringLiteral("Provisional transcript, not evidence"));
    column->addWidget(m_partial);

    // Each of the three buttons asks the model for its operation and passes it to launch.
    connect(m_resume, &QPushButton::clicked, this, [this] {
        auto resuming = m_model.resume();
        launch(std::move(resuming));
    });
    connect(m_pause, &QPushButton::clicked, this, [this] {
        auto pausing = m_model.pause();
        launch(std::move(pausing));
    });
    connect(m_end, &QPushButton::clicked, this, [this] {
        auto ending = m_model.end();
        launch(std::move(ending));
    });
    // Retries the update pass. Refresh shows this button only while analysis is enabled and
    // blocked.
    connect(m_retry, &QPushButton::clicked, this,
        [this] { m_model.ai().retry(AnalysisController::Pass::update); });
    return call;
}

// Only the first show after construction or a hide does the work: it rereads the application list,
// starts both monitors and redraws. Further shows return early because m_shown is set.
void LiveCallControls::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_shown)
        return;
    m_shown = true;
    refreshProcesses();
    m_route->start();
    m_microphones->start();
    refresh();
}

void LiveCallControls::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Hiding stops both monitors. The next show starts them again and rereads the applications.
    stopMonitors();
}

void LiveCallControls::stopMonitors()
{
    // The guard means the destructor after a hide, or a second hide, does not stop the monitors
    // again.
    if (!m_shown)
        return;
    m_shown = false;
    m_route->stop();
    m_microphones->stop();
}

void LiveCallControls::refreshProcesses()
{
    // The application list is read only here, on first show and on Refresh apps, so the meeting
    // picker lists apps as of the latest of those.
    m_processes
        = audiosources::offeredApplications(m_applications->list(), m_applications->ownProcessID());
}

bool LiveCallControls::microphoneMissing() const
{
    return audiosources::missingMicrophone(
        m_model.live().configuration(), m_microphones->devices());
}

// Copies the configuration, applies one edit and writes the whole value back, so the controller
// receives a single setConfiguration per user change.
void LiveCallControls::editConfiguration(const std::function<void(CaptureConfiguration&)>& edit)
{
    LiveCallController& live = m_model.live();
    CaptureConfiguration configuration = live.configuration();
    edit(configuration);
    live.setConfiguration(std::move(configuration));
}

// Runs at the start of every refresh but acts only when the configured process ID differs from the
// last one seen. It then looks the ID up in m_processes, stores the process name on the controller
// and writes the selected application into the configuration.
void LiveCallControls::processChanged()
{
    LiveCallController& live = m_model.live();
    const std::optional<std::int32_t> processID = live.configuration().processID;
    if (processID == m_lastProcessID)
        return;
    // Updated before editConfiguration, so if that edit emits a change and a nested refresh runs,
    // this method returns at once there.
    m_lastProcessID = processID;
    audiosources::ProcessChoice choice = audiosources::processChoice(m_processes, processID);
    live.setSelectedProcessName(std::move(choice.selectedProcessName));
    editConfiguration([&choice](CaptureConfiguration& c) {
        c.selectedApplication = std::move(choice.selectedApplication);
    });
}

void LiveCallControls::start()
{
    // The route is reread just before starting, so the route monitor reflects the current output
    // when the call begins.
    m_route->refresh();
    auto starting = m_model.live().start(m_model);
    launch(std::move(starting));
}

void LiveCallControls::refreshPickers()
{
    const LiveCallController& live = m_model.live();
    const CaptureConfiguration configuration = live.configuration();
    // Meeting and microphone entries are recomputed from current data on every refresh. fillPicker
    // rebuilds the items only if the list actually changed.
    fillPicker(*m_meetingPicker, m_meetingEntries,
        audiosources::meetingEntries(
            m_processes, configuration.processID, live.selectedProcessName()),
        configuration.processID);
    fillPicker(*m_microphonePicker, m_microphoneEntries,
        audiosources::microphoneEntries(m_microphones->devices(), live.microphoneSelection()),
        live.microphoneSelection());
    // Blocks the engine picker's signals while its index follows the configured backend. If no
    // backend matches, the index stays.
    const QSignalBlocker blocker(m_engine);
    for (std::size_t index = 0; index < allCaptureBackends.size(); ++index)
        if (allCaptureBackends[index] == configuration.backend)
            m_engine->setCurrentIndex(static_cast<int>(index));
}

void LiveCallControls::refresh()
{
    ++m_refreshes;
    // Focus is sampled before any widget changes, so keepFocus can tell whether this pass took it
    // away.
    const bool heldFocus = holdsFocus(*this);
    // Must run first, so the configuration read below already carries the selected application
    // this step may write.
    processChanged();
    const LiveCallController& live = m_model.live();
    const AnalysisController& ai = m_model.ai();
    const callcontrols::CallFlags call = flags(live);
    const CaptureConfiguration configuration = live.configuration();
    const bool missing = microphoneMissing();
    const AIProvider provider = m_model.provider();

    const callcontrols::Pill pill = callcontrols::headerPill(call);
    m_pill->setText(qtext(pill.text));
    m_pill->setTint(pill.green ? Tint::green : Tint::secondary);

    // The panes are exclusive: set-up before the call is engaged, the call pane while it is.
    m_setup->setVisible(!call.engaged);
    m_call->setVisible(call.engaged);
    // The microphone row stands in the set-up layout, or in the call layout during an
    // off-record pause with the microphone on.
    QVBoxLayout* rowHome = call.engaged ? m_callColumn : m_setupColumn;
    // The row is reparented only when its home changes. Index 1 puts it after the source boxes in
    // set-up, or after the meters row in the call pane.
    if (m_microphoneRow->parentWidget() != rowHome->parentWidget()) {
        m_microphoneRow->setParent(rowHome->parentWidget());
        rowHome->insertWidget(1, m_microphoneRow);
    }
    // Example: engaged, paused and with the microphone on, the row shows; engaged and running, it
    // is hidden.
    m_microphoneRow->setVisible(!call.engaged || (call.paused && configuration.microphone));
    const bool canSelect = live.canSelectMicrophone();
    m_microphonePicker->setEnabled(canSelect);
    m_refreshMicrophones->setEnabled(canSelect);
    m_microphoneMissing->setVisible(missing);
    tint(*m_microphoneMissing, Tint::orange);
    refreshPickers();

    setChecked(*m_meetingAudio, configuration.meeting);
    setChecked(*m_microphone, configuration.microphone);
    m_meetingPicker->setEnabled(configuration.meeting);
    setTextIfChanged(*m_scope, qtext(audiosources::captureScopeDescription(configuration)));
    tint(*m_scope, Tint::secondary);
    setChecked(*m_fastSpeech, configuration.fastSpeechResults);
    setChecked(*m_echoCancellation, configuration.echoCancellation);
    // Echo cancellation applies to the microphone, so its box is disabled while the microphone is
    // off.
    m_echoCancellation->setEnabled(configuration.microphone);
    setChecked(*m_labelSpeakers, live.labelSpeakers());
    m_cloud->setText(QStringLiteral("Use %1 for live coaching and recommendations")
                         .arg(qtext(displayName(provider))));
    setChecked(*m_cloud, live.cloudEnabled());
    m_cloudBlock->setVisible(live.cloudEnabled());
    setChecked(*m_includeNotes, live.includeExistingNotes());
    setTextIfChanged(*m_sendsLine,
        qtext(callcontrols::cloudSendsLine(provider, m_model.hasConsultantProfile())));
    // Empty when nothing needs setting up. Otherwise the need drives the set-up line, the button
    // text and click, and whether Start is enabled.
    m_cloudSetup
        = callcontrols::cloudSetupSection(m_model.ready(), live.cloudEnabled(), m_model.hasAPIKey(),
            ai.policy(), m_model.providerModel(), provider, m_model.wallClock().now());
    m_cloudSetupBlock->setVisible(m_cloudSetup.has_value());
    if (m_cloudSetup) {
        setTextIfChanged(*m_cloudSetupLine,
            qtext(callcontrols::cloudSetupLine(*m_cloudSetup, provider, m_model.providerModel())));
        m_cloudSetupButton->setText(qtext(callcontrols::cloudSetupButton(*m_cloudSetup)));
    }
    // The tint is applied on every pass, including while the line is hidden.
    tint(*m_cloudSetupLine, Tint::orange);
    setChecked(*m_notice, live.noticeConfirmed());

    m_start->setText(qtext(callcontrols::startTitle(call)));
    // Start combines the call flags, readiness, any cloud set-up need, whether a meeting app is
    // required and a missing microphone; the callcontrols rules decide.
    m_start->setEnabled(callcontrols::startEnabled(
        { call, m_model.ready(), m_cloudSetup, configuration.needsMeetingApplication(), missing }));
    // The hint depends only on readiness and the notice confirmation, and it hides when the rules
    // return none.
    const auto hint = callcontrols::startHint(m_model.ready(), live.noticeConfirmed());
    m_startHint->setVisible(hint.has_value());
    if (hint)
        setTextIfChanged(*m_startHint, qtext(*hint));
    tint(*m_startHint, Tint::orange);

    // Resume and Off-record pause swap places, so exactly one of them is visible on any pass.
    m_resume->setVisible(call.paused);
    m_resume->setEnabled(callcontrols::resumeEnabled(call, missing));
    m_pause->setVisible(!call.paused);
    m_end->setText(qtext(callcontrols::endTitle(call)));
    m_end->setEnabled(!call.ending);
    m_retry->setVisible(ai.enabled() && ai.blocked());
    tint(*m_retry, Tint::blue);
    // The echo line shows only when echoLine builds one from the controller's echo lines.
    const auto echo = callcontrols::echoLine(live.echoLines());
    m_echo->setVisible(echo.has_value());
    if (echo)
        setTextIfChanged(*m_echo, qtext(*echo));
    tint(*m_echo, Tint::secondary);

    // The warning uses the call flags, whether the microphone is on and the route monitor's
    // speaker guess.
    const auto warning
        = callcontrols::speakerWarning(call, configuration.microphone, m_route->likelySpeakers());
    m_speakerWarning->setVisible(warning.has_value());
    if (warning)
        m_speakerWarning->setText(qtext(*warning));
    setTextIfChanged(*m_status, QString::fromStdString(live.status()));
    tint(*m_status, Tint::secondary);
    m_aiStatus->setVisible(ai.enabled());
    setTextIfChanged(*m_aiStatus, QString::fromStdString(ai.status()));
    tint(*m_aiStatus, ai.blocked() ? Tint::orange : Tint::secondary);
    // Runs last, after every visibility and enabled change of this pass has been made.
    keepFocus(heldFocus, call.engaged);
}

void LiveCallControls::keepFocus(bool heldFocus, bool engaged)
{
    // Starting, pausing or ending hides or disables the button just pressed, and Qt would hand
    // the focus to whatever comes next, as far as the sidebar.
    // Qt leaves the focus on a hidden button when nothing after it can take it.
    QWidget* focus = QApplication::focusWidget();
    // Focus is stranded when it sits on a widget that this pass hid or disabled.
    const bool stranded = focus != nullptr && (!focus->isVisible() || !focus->isEnabled());
    // When the card held focus before the pass and then lost it or left it stranded, the widget
    // now holding it is remembered.
    if (heldFocus && (!holdsFocus(*this) || stranded))
        m_focusLeftTo = QPointer<QWidget>(focus);
    if (!m_focusLeftTo)
        return;
    // Focus moved somewhere else since it was remembered, e.g. by the user, so it is left there
    // and nothing is restored.
    if (QApplication::focusWidget() != m_focusLeftTo->data()) {
        m_focusLeftTo.reset();
        return;
    }
    // Candidates are the buttons of the pane now shown, in order: resume, pause and end during a
    // call, otherwise start.
    const std::vector<QWidget*> controls = engaged
        ? std::vector<QWidget*> { m_resume, m_pause, m_end }
        : std::vector<QWidget*> { m_start };
    // If none can take focus yet, e.g. all are disabled while starting, the remembered widget is
    // kept and the next refresh tries again.
    if (focusFirstReachable(controls, Qt::OtherFocusReason))
        m_focusLeftTo.reset();
}

void LiveCallControls::refreshMeters()
{
    const LiveCallController& live = m_model.live();
    // Both meters read the controller's latest levels. Each meter repaints only if its fill
    // changed.
    m_microphoneMeter->setLevel(live.microphoneLevel());
    m_meetingMeter->setLevel(live.meetingLevel());
}

void LiveCallControls::refreshPartial()
{
    const std::string partial = m_model.live().partial();
    // The transcript line hides while empty, and its text is replaced only when it differs.
    m_partial->setVisible(!partial.empty());
    const QString text = QString::fromStdString(partial);
    if (m_partial->text() != text)
        m_partial->setText(text);
}

} // namespace norvail

#include "moc_live_call_controls.cpp"
