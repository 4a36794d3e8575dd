/*
 * Builds the "People" card: a row that adds a person to the consent book, one row per person with
 * their status and a Withdraw menu per channel, and a form that records one decision. The form's
 * choices live in member fields (person, decision, channel, version, signals, date), not in the
 * widgets. Each picker handler writes its field and calls refreshRecordForm, which rebuilds the
 * widgets from the book and those fields while m_filling mutes their change handlers. sync only
 * moves those fields onto a newly current notice, and every change to the book goes through apply,
 * whose result decides whether the inputs are cleared.
 */
#include "app/screens/consent/consent_people_card.h"

#include "app/design/app_type.h"
#include "app/design/card.h"
#include "app/design/eyebrow.h"
#include "app/design/hairline.h"
#include "app/design/layout_items.h"
#include "app/design/menu_button.h"
#include "app/design/metrics.h"
#include "app/design/picker.h"
#include "app/design/text_label.h"
#include "app/screens/consent/qt_values.h"
#include "core/json/json_coding.h"
#include "core/presentation/consent_rules.h"
#include "core/text/text.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDateTimeEdit>
#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

namespace norvail {

using namespace CardWidgets;

namespace {

// Both the channel picker and each person's Withdraw menu list their items in this order.
constexpr ConsentChannel allChannels[]
    = { ConsentChannel::booking, ConsentChannel::email, ConsentChannel::meetingChat,
          ConsentChannel::meetingApp, ConsentChannel::norvail, ConsentChannel::spoken };
// Each item's data is the enum cast to int, which refreshRecordForm later finds again with
// findData.
constexpr ConsentDecision allDecisions[]
    = { ConsentDecision::agreed, ConsentDecision::declined, ConsentDecision::withdrawn };

} // namespace

// The form's date starts at the moment the card is built; resetRecordedAt moves it forward later.
ConsentPeopleCard::ConsentPeopleCard(AppModel& model, ConsentStoreModel& store, QWidget* parent)
    : ConsentCard(model, store, parent)
    , m_recordedAt(now())
{
    setObjectName(QStringLiteral("consent.peopleCard"));
    auto* column = contentLayout();
    column->setSpacing(Spacing::cardRows);
    column->addWidget(headingLabel(QStringLiteral("People"), this));
    column->addWidget(secondaryLabel(
        QStringLiteral("Add each person by name. Norvail never identifies anyone by their face."),
        12, this));

    auto* addRow = new QHBoxLayout;
    m_newName = new QLineEdit(this);
    m_newName->setObjectName(QStringLiteral("people.name"));
    m_newName->setPlaceholderText(QStringLiteral("Name"));
    m_newContact = new QLineEdit(this);
    m_newContact->setObjectName(QStringLiteral("people.contact"));
    m_newContact->setPlaceholderText(QStringLiteral("Email or other contact (optional)"));
    m_addPerson = button(
        QStringLiteral("Add person"), ButtonKind::secondary, QStringLiteral("people.add"), this);
    addRow->addWidget(m_newName);
    addRow->addWidget(m_newContact);
    addRow->addWidget(m_addPerson);
    column->addLayout(addRow);
    // A name of only spaces counts as blank, so it cannot be added.
    connect(m_newName, &QLineEdit::textChanged, this,
        [this] { m_addPerson->setEnabled(!isBlank(utf8(m_newName->text()))); });
    // The field starts empty and textChanged has not fired yet, so the button must start disabled
    // by hand.
    m_addPerson->setEnabled(false);
    connect(m_addPerson, &QPushButton::clicked, this, [this] {
        const std::string name = utf8(m_newName->text());
        const std::string contact = utf8(m_newContact->text());
        // The id is drawn once before apply, and addPerson's result is ignored; the fields are
        // cleared only when apply reports success, so a failed add keeps what was typed.
        const std::string id = randomUUIDString();
        if (apply([&](ConsentBook& log) { (void)addPerson(log, name, contact, id); })) {
            m_newName->clear();
            m_newContact->clear();
        }
    });

    m_peopleRows = new QVBoxLayout;
    m_peopleRows->setSpacing(Spacing::stack);
    column->addLayout(m_peopleRows);

    column->addWidget(new Hairline(Qt::Horizontal, this));
    column->addWidget(new Eyebrow(QStringLiteral("Record a decision"), this));

    const auto picker = [this](const QString& name, int width) {
        auto* box = new Picker(this);
        box->setObjectName(name);
        box->setMaximumWidth(width);
        box->setFont(TextRole::footnote());
        return box;
    };
    m_personPicker = picker(QStringLiteral("record.person"), 420);
    // People are added after the card is first shown: the picker widens for each new name.
    m_personPicker->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    column->addWidget(titled(QStringLiteral("Person"), m_personPicker, 12, this));
    // activated fires only on a user's choice, not on refreshRecordForm's setCurrentIndex.
    // Choosing another person restarts the date at now, while choosing the same person keeps an
    // edited date. The "Choose a person" item carries an empty id, so choosing it empties
    // m_personID and disables the record button.
    connect(m_personPicker, &QComboBox::activated, this, [this](int index) {
        const std::string chosen = utf8(m_personPicker->itemData(index).toString());
        if (chosen != m_personID)
            resetRecordedAt();
        m_personID = chosen;
        refreshRecordForm();
    });

    auto* kindRow = new QHBoxLayout;
    kindRow->setSpacing(Spacing::cardSections);
    m_decisionPicker = picker(QStringLiteral("record.decision"), 220);
    for (ConsentDecision decision : allDecisions)
        m_decisionPicker->addItem(qs(title(decision)), static_cast<int>(decision));
    m_channelPicker = picker(QStringLiteral("record.channel"), 300);
    for (ConsentChannel channel : allChannels)
        m_channelPicker->addItem(qs(title(channel)), static_cast<int>(channel));
    // Index 1 is email in allChannels, matching the default in m_channel; refreshRecordForm
    // selects from m_channel in any case.
    m_channelPicker->setCurrentIndex(1);
    kindRow->addWidget(titled(QStringLiteral("Decision"), m_decisionPicker, 12, this));
    kindRow->addWidget(titled(QStringLiteral("Where"), m_channelPicker, 12, this));
    kindRow->addStretch();
    column->addLayout(kindRow);
    // A new decision also restarts the date at now; a new channel does not.
    connect(m_decisionPicker, &QComboBox::activated, this, [this](int index) {
        const auto chosen = static_cast<ConsentDecision>(m_decisionPicker->itemData(index).toInt());
        if (chosen != m_decision)
            resetRecordedAt();
        m_decision = chosen;
        refreshRecordForm();
    });
    connect(m_channelPicker, &QComboBox::activated, this, [this](int index) {
        m_channel = static_cast<ConsentChannel>(m_channelPicker->itemData(index).toInt());
        refreshRecordForm();
    });

    m_signalRow = new QHBoxLayout;
    // The titled version picker takes index 0 of this row and the toggles follow it, which is why
    // refreshRecordForm starts placing toggles at position 1.
    QHBoxLayout* versionRow = m_signalRow;
    versionRow->setSpacing(Spacing::cardSections);
    m_versionPicker = picker(QStringLiteral("record.version"), 220);
    versionRow->addWidget(titled(QStringLiteral("Notice version"), m_versionPicker, 12, this));
    for (ConsentSignal signal : { ConsentSignal::face, ConsentSignal::voice }) {
        auto* box = new QCheckBox(qs(title(signal)), this);
        box->setObjectName(QStringLiteral("record.signal.%1").arg(qs(rawValue(signal))));
        m_recordSignals[signal] = box;
        versionRow->addWidget(box);
        // While refreshRecordForm sets the boxes, their toggled signals are ignored, or each
        // setChecked would edit m_signals and re-enter refreshRecordForm.
        connect(box, &QCheckBox::toggled, this, [this, signal](bool on) {
            if (m_filling)
                return;
            if (on)
                m_signals.insert(signal);
            else
                m_signals.erase(signal);
            refreshRecordForm();
        });
    }
    versionRow->addStretch();
    column->addLayout(versionRow);
    // Versions are stored as 64-bit values, so they are read back with toLongLong.
    connect(m_versionPicker, &QComboBox::activated, this, [this](int index) {
        m_version = m_versionPicker->itemData(index).toLongLong();
        refreshRecordForm();
    });

    m_when = new DateTimePicker(this);
    m_when->setObjectName(QStringLiteral("record.when"));
    m_when->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm"));
    m_when->setMaximumWidth(320);
    m_when->setFont(TextRole::footnote());
    column->addWidget(titled(QStringLiteral("When"), m_when, 12, this));
    // Ignored while resetRecordedAt or refreshRecordForm writes the field, so only a user's edit
    // changes m_recordedAt.
    connect(m_when, &QDateTimeEdit::dateTimeChanged, this, [this](const QDateTime& time) {
        if (m_filling)
            return;
        m_recordedAt = fromDateTime(time);
        refreshRecordForm();
    });

    m_note = new QLineEdit(this);
    m_note->setObjectName(QStringLiteral("record.note"));
    m_note->setPlaceholderText(
        QStringLiteral("Note (optional, up to 200 characters, never call content)"));
    column->addWidget(m_note);

    const Tint orange = Tint::orange;
    m_laterWarning = tintedLabel(
        QStringLiteral("A later record already exists for this person. This one would be logged "
                       "but would not change their current status."),
        11, orange, this);
    m_laterWarning->setObjectName(QStringLiteral("record.laterWarning"));
    m_spokenWarning = tintedLabel(
        QStringLiteral("A spoken yes is logged, but it is not written consent."), 11, orange, this);
    m_spokenWarning->setObjectName(QStringLiteral("record.spokenWarning"));
    column->addWidget(m_laterWarning);
    column->addWidget(m_spokenWarning);
    m_recordButton = button(QStringLiteral("Record decision"), ButtonKind::primary,
        QStringLiteral("record.save"), this);
    column->addWidget(m_recordButton, 0, Qt::AlignLeft);
    connect(m_recordButton, &QPushButton::clicked, this, [this] { recordDecision(); });
}

// Acts only when the current notice's version differs from the last one loaded. It then points the
// form at that version and ticks all its signals, so ticks changed for the same version survive
// later calls. Without a current notice nothing changes.
void ConsentPeopleCard::sync()
{
    if (const std::optional<ConsentNotice> present = current(book());
        present && present->version != m_loadedVersion) {
        m_loadedVersion = present->version;
        m_version = present->version;
        m_signals = { present->signals.begin(), present->signals.end() };
    }
}

void ConsentPeopleCard::refresh()
{
    refreshPeople();
    refreshRecordForm();
}

// The maximum is raised before the value is set. Otherwise a maximum set at 10:00 by an earlier
// refresh would clamp a new time of 10:05 back to 10:00.
void ConsentPeopleCard::resetRecordedAt()
{
    m_recordedAt = now();
    // There is no field to update until the constructor has created it.
    if (m_when == nullptr)
        return;
    m_filling = true;
    m_when->setMaximumDateTime(toDateTime(m_recordedAt));
    m_when->setDateTime(toDateTime(m_recordedAt));
    m_filling = false;
}

// The signals recorded are those that ConsentRules::coveredSignals keeps for the chosen version
// and ticks. The decision time is capped at now, so it is never later than the entry time passed
// next to it. After a successful record, the note is cleared, the date restarts at now and the
// form repaints.
void ConsentPeopleCard::recordDecision()
{
    const std::vector<ConsentSignal> covered
        = ConsentRules::coveredSignals(book(), m_version, m_signals);
    const Date at = std::min(m_recordedAt, now());
    const Date present = now();
    const std::string note = utf8(m_note->text());
    const std::string id = randomUUIDString();
    const bool recorded = apply([&](ConsentBook& log) {
        (void)record(log, m_personID, m_decision, m_channel, m_version, covered, at, present,
            std::nullopt, std::nullopt, note, id);
    });
    if (recorded) {
        m_note->clear();
        resetRecordedAt();
        refreshRecordForm();
    }
}

// Deletes every row and builds them again from log.people; an empty list gets a single placeholder
// label. Each Withdraw menu has one item per channel, and the button is enabled only when
// ConsentRules::mayWithdraw allows it for that person.
void ConsentPeopleCard::refreshPeople()
{
    const ConsentBook& log = book();
    deleteLayoutItems(*m_peopleRows);
    if (log.people.empty())
        m_peopleRows->addWidget(secondaryLabel(QStringLiteral("No people yet."), 12, nullptr));
    for (const ConsentPerson& entry : log.people) {
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("people.row.%1").arg(qs(entry.id)));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(Spacing::tight);
        texts->addWidget(textLabel(qs(ConsentRules::displayName(log, entry.id)),
            TextRole::control(QFont::DemiBold), QPalette::WindowText, WordWrap::off, row));
        auto* status = secondaryLabel(qs(ConsentRules::statusLine(log, entry.id)), 11, row);
        status->setObjectName(QStringLiteral("people.status"));
        texts->addWidget(status);
        line->addLayout(texts, 1);
        auto* withdrawButton = new MenuButton(QStringLiteral("Withdraw"), row);
        withdrawButton->setObjectName(QStringLiteral("people.withdraw"));
        withdrawButton->setAutoRaise(false);
        auto* menu = new QMenu(withdrawButton);
        for (ConsentChannel channel : allChannels) {
            QAction* action = menu->addAction(qs(ConsentRules::withdrawItemText(channel)));
            // The id is copied into the lambda because entry refers into the book, which apply may
            // change before the item is triggered.
            const std::string personID = entry.id;
            connect(action, &QAction::triggered, this, [this, personID, channel] {
                // The withdrawal time is taken when the item is chosen, not when the row was
                // built.
                const Date at = now();
                apply([&](ConsentBook& changed) {
                    (void)withdraw(changed, personID, channel, at, "");
                });
            });
        }
        withdrawButton->setMenu(menu);
        withdrawButton->setEnabled(ConsentRules::mayWithdraw(log, entry.id));
        line->addWidget(withdrawButton, 0, Qt::AlignTop);
        m_peopleRows->addWidget(row);
    }
}

// All widget writes happen between setting and clearing m_filling, so the pickers' and boxes'
// handlers leave the fields alone. The person picker is rebuilt with its placeholder first; the
// entry whose id matches m_personID is selected.
void ConsentPeopleCard::refreshRecordForm()
{
    const ConsentBook& log = book();
    m_filling = true;
    m_personPicker->clear();
    m_personPicker->addItem(QStringLiteral("Choose a person"), QString());
    for (const ConsentPerson& entry : log.people) {
        m_personPicker->addItem(qs(ConsentRules::displayName(log, entry.id)), qs(entry.id));
        if (entry.id == m_personID)
            m_personPicker->setCurrentIndex(m_personPicker->count() - 1);
    }
    m_decisionPicker->setCurrentIndex(m_decisionPicker->findData(static_cast<int>(m_decision)));
    m_channelPicker->setCurrentIndex(m_channelPicker->findData(static_cast<int>(m_channel)));
    m_versionPicker->clear();
    // The versions are listed in the reverse of log.notices' order, and the one equal to m_version
    // is selected.
    for (auto notice = log.notices.rbegin(); notice != log.notices.rend(); ++notice) {
        m_versionPicker->addItem(QStringLiteral("Version %1").arg(notice->version),
            QVariant::fromValue(notice->version));
        if (notice->version == m_version)
            m_versionPicker->setCurrentIndex(m_versionPicker->count() - 1);
    }
    const std::optional<ConsentNotice> chosen = notice(log, m_version);
    // A toggle shows only when the chosen notice covers its signal, but its tick follows m_signals
    // even while hidden.
    for (const auto& [signal, box] : m_recordSignals) {
        const bool covered
            = chosen && std::ranges::find(chosen->signals, signal) != chosen->signals.end();
        box->setVisible(covered);
        box->setChecked(m_signals.contains(signal));
    }
    // The toggles follow the chosen notice's order, right after the version picker.
    if (chosen) {
        // For a notice listing voice then face, voice is moved to index 1 and face to 2. A toggle
        // that is already in place is not moved.
        int position = 1;
        for (const ConsentSignal signal : chosen->signals) {
            const auto box = m_recordSignals.find(signal);
            if (box == m_recordSignals.end())
                continue;
            if (m_signalRow->indexOf(box->second) != position) {
                m_signalRow->removeWidget(box->second);
                m_signalRow->insertWidget(position, box->second);
            }
            ++position;
        }
    }
    // "When" never offers a moment later than now.
    const QDateTime latestAllowed = toDateTime(now());
    m_when->setMaximumDateTime(latestAllowed);
    m_when->setDateTime(toDateTime(std::min(m_recordedAt, now())));
    m_filling = false;

    // The warning appears only when a person is chosen and wouldBeLatest says this record would
    // not be their newest one. Recording needs a chosen person and at least one covered signal.
    const std::vector<ConsentSignal> covered
        = ConsentRules::coveredSignals(log, m_version, m_signals);
    m_laterWarning->setVisible(
        !m_personID.empty() && !wouldBeLatest(log, m_personID, covered, m_recordedAt));
    m_spokenWarning->setVisible(
        m_decision == ConsentDecision::agreed && m_channel == ConsentChannel::spoken);
    m_recordButton->setEnabled(!m_personID.empty() && !covered.empty());
}

} // namespace norvail

#include "moc_consent_people_card.cpp"
