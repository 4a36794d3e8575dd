/*
 * Edits the consent notice as a local draft, previews it as a lead would see it, lists the version
 * history and sets the minimum accepted version. Each field writes into m_draft and calls refresh;
 * showDraft does the reverse, pushing m_draft into the fields with m_filling set so their change
 * signals are ignored. sync loads the stored current notice into the draft only when its version
 * differs from the last one loaded, so edits survive unrelated log changes. Publishing and raising
 * the minimum both go through apply, and refresh recomputes captions, button states, the preview
 * and the history from the log and the draft.
 */
#include "app/screens/consent/consent_notice_card.h"

#include "app/design/app_type.h"
#include "app/design/card.h"
#include "app/design/disclosure.h"
#include "app/design/eyebrow.h"
#include "app/design/hairline.h"
#include "app/design/layout_items.h"
#include "app/design/metrics.h"
#include "app/design/picker.h"
#include "app/design/status_pill.h"
#include "app/design/symbol_label.h"
#include "app/design/text_editor.h"
#include "app/design/text_label.h"
#include "app/screens/consent/qt_values.h"
#include "core/json/json_coding.h"
#include "core/presentation/consent_rules.h"
#include "core/text/text.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <array>

namespace norvail {

using namespace CardWidgets;

namespace {

// key names the caption and the field's widgets, label is the caption and placeholder text, and
// limit is the length that limitCaption measures against.
struct TextField {
    const char* key;
    const char* label;
    std::size_t limit;
};

constexpr TextField nameField { "name", "Name", 60 };
constexpr TextField shortField { "short", "Short text", 400 };
constexpr TextField detailsField { "details", "Details", 4000 };
constexpr TextField acceptField { "accept", "Accept button", 30 };
constexpr TextField declineField { "decline", "Decline button", 30 };

// The lead's view of a rendered notice. It is built once and its texts follow the draft, so an
// open "Details" stays open while the consultant types.
class NoticePreview final : public QFrame {
public:
    explicit NoticePreview(QWidget* parent)
        : QFrame(parent)
    {
        setObjectName(QStringLiteral("notice.preview"));
        // Base and AlternateBase carry the field and strip colours of the scheme.
        setAutoFillBackground(true);
        setBackgroundRole(QPalette::Base);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(18, 18, 18, 18);
        column->setSpacing(Spacing::stack);
        m_name = textLabel(
            {}, TextRole::control(QFont::DemiBold), QPalette::WindowText, WordWrap::on, this);
        column->addWidget(m_name);
        m_short = textLabel({}, TextRole::text(), QPalette::WindowText, WordWrap::on, this);
        column->addWidget(m_short);
        auto* choices = new QHBoxLayout;
        choices->setSpacing(Spacing::heading);
        // Two labels, accept then decline, drawn as buttons on the strip colour.
        for (QLabel*& choice : m_choices) {
            choice = textLabel({}, TextRole::control(), QPalette::WindowText, WordWrap::off, this);
            choice->setContentsMargins(16, 9, 16, 9);
            choice->setAutoFillBackground(true);
            choice->setBackgroundRole(QPalette::AlternateBase);
            choices->addWidget(choice);
        }
        choices->addStretch();
        column->addLayout(choices);
        auto* details = new Disclosure(QStringLiteral("Details"), this);
        details->setObjectName(QStringLiteral("notice.previewDetails"));
        // Given no parent; the Details disclosure takes it as its content.
        m_details = secondaryLabel({}, 12, nullptr);
        details->setContent(m_details);
        column->addWidget(details);
    }

    void showNotice(const ConsentNotice& notice)
    {
        setTextIfDifferent(*m_name, qs(notice.name));
        setTextIfDifferent(*m_short, qs(notice.shortText));
        setTextIfDifferent(*m_choices[0], qs(notice.acceptLabel));
        setTextIfDifferent(*m_choices[1], qs(notice.declineLabel));
        setTextIfDifferent(*m_details, qs(notice.details));
    }

private:
    // Only a different text is set, so a refresh that changes nothing leaves the labels untouched.
    static void setTextIfDifferent(QLabel& label, const QString& text)
    {
        if (label.text() != text)
            label.setText(text);
    }

    QLabel* m_name;
    QLabel* m_short;
    std::array<QLabel*, 2> m_choices {};
    QLabel* m_details;
};

} // namespace

// Until sync finds a stored notice, the draft is the starter notice made from the current time.
ConsentNoticeCard::ConsentNoticeCard(AppModel& model, ConsentStoreModel& store, QWidget* parent)
    : ConsentCard(model, store, parent)
    , m_draft(ConsentNotice::starter(now()))
{
    setObjectName(QStringLiteral("consent.noticeCard"));
    auto* column = contentLayout();
    column->setSpacing(Spacing::cardRows);

    auto* titleRow = new QHBoxLayout;
    titleRow->addWidget(headingLabel(QStringLiteral("The notice"), this));
    titleRow->addStretch();
    m_noticePill = new StatusPill({}, Tint::green, this);
    m_noticePill->setObjectName(QStringLiteral("notice.pill"));
    titleRow->addWidget(m_noticePill);
    column->addLayout(titleRow);
    column->addWidget(secondaryLabel(
        QStringLiteral(
            "Every consent point shows this same text. Write {consultant} where your name "
            "should appear. Saving changed text creates a new version; earlier versions "
            "stay in the history."),
        12, this));
    auto* draftWarning = new SymbolLabel(Symbol::exclamationmarkBubble, 13,
        QStringLiteral("Draft wording, not yet legally reviewed. Counsel reviews the text and the "
                       "whole flow before any video feature ships. Norvail does not read facial "
                       "cues or tone of voice yet."),
        TextRole::footnote(), Tint::orange, this);
    draftWarning->setObjectName(QStringLiteral("notice.draftWarning"));
    column->addWidget(draftWarning);

    // Each caption is kept by key in m_captions, which refresh reads with at, so each field
    // refresh lists must have its caption built here.
    const auto caption = [this](const TextField& field) {
        auto* label = textLabel({}, TextRole::caption(), secondaryStyleRole, WordWrap::off, this);
        label->setObjectName(QStringLiteral("notice.%1Caption").arg(QLatin1String(field.key)));
        m_captions[field.key] = label;
        return label;
    };
    // Returns the caption and edit in their own box for the caller to place; editor below adds its
    // caption and editor to the column directly.
    const auto lineField = [&](const TextField& field, std::string ConsentNotice::*member) {
        auto* box = new QVBoxLayout;
        box->setSpacing(Spacing::labelToField);
        box->addWidget(caption(field));
        auto* edit = new QLineEdit(this);
        edit->setObjectName(QStringLiteral("notice.%1").arg(QLatin1String(field.key)));
        edit->setPlaceholderText(QLatin1String(field.label));
        // The member pointer picks which draft field this edit writes; m_filling makes the echo
        // from showDraft do nothing.
        connect(edit, &QLineEdit::textChanged, this, [this, edit, member] {
            if (m_filling)
                return;
            m_draft.*member = utf8(edit->text());
            refresh();
        });
        box->addWidget(edit);
        return std::pair { box, edit };
    };
    const auto editor
        = [&](const TextField& field, std::string ConsentNotice::*member, int height) {
              column->addWidget(caption(field));
              auto* edit = new TextEditor(this);
              edit->setObjectName(QStringLiteral("notice.%1").arg(QLatin1String(field.key)));
              edit->setFont(TextRole::control());
              // Heights given by the callers: 80 for the short text, 150 for the details.
              edit->setFixedHeight(height);
              edit->setAccessibleName(QLatin1String(field.label));
              connect(edit, &QPlainTextEdit::textChanged, this, [this, edit, member] {
                  if (m_filling)
                      return;
                  m_draft.*member = utf8(edit->toPlainText());
                  refresh();
              });
              column->addWidget(edit);
              return edit;
          };

    auto [nameBox, nameEdit] = lineField(nameField, &ConsentNotice::name);
    m_noticeName = nameEdit;
    column->addLayout(nameBox);
    m_noticeShort = editor(shortField, &ConsentNotice::shortText, 80);
    m_noticeDetails = editor(detailsField, &ConsentNotice::details, 150);
    auto* labels = new QHBoxLayout;
    labels->setSpacing(Spacing::cardRows);
    auto [acceptBox, acceptEdit] = lineField(acceptField, &ConsentNotice::acceptLabel);
    auto [declineBox, declineEdit] = lineField(declineField, &ConsentNotice::declineLabel);
    m_acceptLabel = acceptEdit;
    m_declineLabel = declineEdit;
    labels->addLayout(acceptBox);
    labels->addLayout(declineBox);
    column->addLayout(labels);

    auto* signalRow = new QHBoxLayout;
    signalRow->setSpacing(Spacing::cardSections);
    signalRow->addWidget(secondaryLabel(QStringLiteral("Signals"), 11, this));
    // Removing the signal first and appending it only when checked keeps each signal at most once
    // in the draft; a signal checked again moves to the end of the list.
    for (ConsentSignal signal : { ConsentSignal::face, ConsentSignal::voice }) {
        auto* box = new QCheckBox(qs(title(signal)), this);
        box->setObjectName(QStringLiteral("notice.signal.%1").arg(qs(rawValue(signal))));
        m_noticeSignals[signal] = box;
        signalRow->addWidget(box);
        connect(box, &QCheckBox::toggled, this, [this, signal](bool on) {
            if (m_filling)
                return;
            std::erase(m_draft.signals, signal);
            if (on)
                m_draft.signals.push_back(signal);
            refresh();
        });
    }
    signalRow->addStretch();
    column->addLayout(signalRow);

    m_materialBox = new QCheckBox(
        QStringLiteral("Material change: earlier consent no longer counts, and everyone must agree "
                       "to this version again."),
        this);
    m_materialBox->setObjectName(QStringLiteral("notice.material"));
    // The material flag is kept beside the draft and does not call refresh, so toggling it changes
    // nothing shown.
    connect(m_materialBox, &QCheckBox::toggled, this, [this](bool on) {
        if (!m_filling)
            m_material = on;
    });
    column->addWidget(m_materialBox);

    auto* actions = new QHBoxLayout;
    m_publish = button(QStringLiteral("Save as new version"), ButtonKind::primary,
        QStringLiteral("consent.publish"), this);
    m_discard = button(QStringLiteral("Discard edits"), ButtonKind::secondary,
        QStringLiteral("notice.discard"), this);
    const Tint orange = Tint::orange;
    m_invalidHint = tintedLabel(
        QStringLiteral("Fill every field within its limit and keep at least one signal."), 11,
        orange, this);
    m_invalidHint->setObjectName(QStringLiteral("notice.invalid"));
    actions->addWidget(m_publish);
    actions->addWidget(m_discard);
    actions->addWidget(m_invalidHint, 1);
    column->addLayout(actions);
    connect(m_publish, &QPushButton::clicked, this, [this] { publish(); });
    // Resets the draft to the stored current notice, or keeps it when there is none, clears the
    // material flag and writes the draft back into the fields.
    connect(m_discard, &QPushButton::clicked, this, [this] {
        if (const std::optional<ConsentNotice> present = current(book()))
            m_draft = *present;
        m_material = false;
        showDraft();
        refresh();
    });

    column->addWidget(new Hairline(Qt::Horizontal, this));
    column->addWidget(new Eyebrow(QStringLiteral("Preview as the lead sees it"), this));
    m_preview = new NoticePreview(this);
    column->addWidget(m_preview);
    column->addWidget(new Hairline(Qt::Horizontal, this));
    column->addWidget(new Eyebrow(QStringLiteral("Version history"), this));
    m_history = new QVBoxLayout;
    column->addLayout(m_history);

    m_minimumRow = new QWidget(this);
    auto* minimumColumn = new QVBoxLayout(m_minimumRow);
    minimumColumn->setContentsMargins(0, 0, 0, 0);
    auto* minimumRow = new QHBoxLayout;
    minimumRow->addWidget(textLabel(QStringLiteral("Minimum accepted version"),
        TextRole::footnote(), QPalette::WindowText, WordWrap::off, m_minimumRow));
    m_minimumPicker = new Picker(m_minimumRow);
    m_minimumPicker->setObjectName(QStringLiteral("notice.minimum"));
    m_minimumPicker->setMaximumWidth(320);
    m_raiseMinimum = button(QStringLiteral("Raise minimum"), ButtonKind::secondary,
        QStringLiteral("notice.raiseMinimum"), m_minimumRow);
    minimumRow->addWidget(m_minimumPicker);
    minimumRow->addWidget(m_raiseMinimum);
    minimumRow->addStretch();
    minimumColumn->addLayout(minimumRow);
    minimumColumn->addWidget(
        secondaryLabel(QStringLiteral("Consent given to an older version shows "
                                      "as outdated. The minimum can only rise."),
            11, m_minimumRow));
    column->addWidget(m_minimumRow);
    // Choosing a version only sets m_minimum; the log changes when Raise minimum is pressed.
    connect(m_minimumPicker, &QComboBox::activated, this, [this](int index) {
        m_minimum = m_minimumPicker->itemData(index).toLongLong();
        refresh();
    });
    connect(m_raiseMinimum, &QPushButton::clicked, this, [this] {
        // The change function gets a copy of the choice rather than reading the card.
        const std::int64_t chosen = m_minimum;
        // On success m_minimum is reread from the log; on refusal it keeps the chosen value.
        if (apply([chosen](ConsentBook& log) { setMinimumAcceptedVersion(log, chosen); }))
            m_minimum = book().minimumAcceptedVersion;
        refresh();
    });
}

void ConsentNoticeCard::sync()
{
    const ConsentBook& log = book();
    // A version equal to m_loadedVersion is already loaded, so the draft and its edits stay; a
    // newly published version differs, so the next sync loads it and clears the material flag.
    if (const std::optional<ConsentNotice> present = current(log);
        present && present->version != m_loadedVersion) {
        m_draft = *present;
        m_loadedVersion = present->version;
        m_material = false;
        showDraft();
    }
    // m_minimum never falls below the stored minimum, while a higher choice survives: with stored
    // 2 and chosen 4 it stays 4, and once the stored minimum is 5 it becomes 5.
    m_minimum = std::max(m_minimum, log.minimumAcceptedVersion);
}

void ConsentNoticeCard::showDraft()
{
    // Set for the whole fill, so each setText and setChecked below leaves the draft and the
    // material flag as they are.
    m_filling = true;
    m_noticeName->setText(qs(m_draft.name));
    m_noticeShort->setPlainText(qs(m_draft.shortText));
    m_noticeDetails->setPlainText(qs(m_draft.details));
    m_acceptLabel->setText(qs(m_draft.acceptLabel));
    m_declineLabel->setText(qs(m_draft.declineLabel));
    for (const auto& [signal, box] : m_noticeSignals)
        box->setChecked(std::ranges::find(m_draft.signals, signal) != m_draft.signals.end());
    m_materialBox->setChecked(m_material);
    m_filling = false;
}

void ConsentNoticeCard::publish()
{
    // The change function reads these local copies of the draft, the flag and the time taken here.
    const ConsentNotice draft = m_draft;
    const bool material = m_material;
    const Date at = now();
    // On success the new version reaches the fields through the next sync, because its number
    // differs from m_loadedVersion.
    apply([&](ConsentBook& log) { (void)norvail::publish(log, draft, material, at); });
}

void ConsentNoticeCard::refresh()
{
    const ConsentBook& log = book();
    const std::optional<ConsentNotice> present = current(log);
    m_noticePill->setVisible(present.has_value());
    if (present)
        m_noticePill->setText(QStringLiteral("Version %1 · minimum accepted %2")
                                  .arg(present->version)
                                  .arg(log.minimumAcceptedVersion));

    // Pairs each field's limits with the draft text it measures; the keys match those the captions
    // were stored under.
    const std::pair<TextField, const std::string*> fields[] = {
        { nameField, &m_draft.name },
        { shortField, &m_draft.shortText },
        { detailsField, &m_draft.details },
        { acceptField, &m_draft.acceptLabel },
        { declineField, &m_draft.declineLabel },
    };
    for (const auto& [field, text] : fields) {
        const ConsentRules::LimitCaption shown
            = ConsentRules::limitCaption(field.label, *text, field.limit);
        QLabel* label = m_captions.at(field.key);
        label->setText(qs(shown.text));
        label->setProperty("over", shown.over);
        // A caption over its limit turns orange and carries over set to true.
        tint(*label, shown.over ? Tint::orange : Tint::secondaryStyle);
    }

    const ConsentRules::NoticeDraftState state = ConsentRules::draftState(log, m_draft);
    // Save needs the draft valid and changed; Discard needs only changed; the hint shows whenever
    // the draft is invalid.
    m_publish->setEnabled(state.valid && state.changed);
    m_discard->setEnabled(state.changed);
    m_invalidHint->setVisible(!state.valid);

    const std::string consultant = ConsentRules::consultantName(log);
    // The preview renders the draft, with the consultant's name filled in, and not the stored
    // notice.
    static_cast<NoticePreview*>(m_preview)->showNotice(rendered(m_draft, consultant));

    // The history is built again only when it reads differently, so an open entry stays open
    // while the draft is typed.
    std::vector<std::pair<std::string, std::string>> history;
    // Walked in reverse so the newest notice is listed first.
    for (auto notice = log.notices.rbegin(); notice != log.notices.rend(); ++notice)
        history.emplace_back(ConsentRules::historyTitle(log, *notice),
            ConsentNotice::render(notice->shortText, consultant));
    // Equal titles and texts skip the rebuild; any published notice or name change alters a pair
    // and rebuilds every entry.
    if (history != m_shownHistory) {
        deleteLayoutItems(*m_history);
        std::size_t index = 0;
        // This second pass walks the notices in the same reverse order, so index lines up with the
        // pairs built above.
        for (auto notice = log.notices.rbegin(); notice != log.notices.rend(); ++notice, ++index) {
            auto* entry = new Disclosure(qs(history[index].first), this);
            entry->setObjectName(QStringLiteral("notice.history.%1").arg(notice->version));
            auto* text = secondaryLabel(qs(history[index].second), 12, nullptr);
            text->setTextInteractionFlags(Qt::TextSelectableByMouse);
            entry->setContent(text);
            m_history->addWidget(entry);
        }
        m_shownHistory = std::move(history);
    }

    // The minimum controls show only once a current notice exists.
    m_minimumRow->setVisible(present.has_value());
    // Rebuilt from minimumChoices on every refresh, with the entry equal to m_minimum made
    // current.
    m_minimumPicker->clear();
    for (std::int64_t version : ConsentRules::minimumChoices(log)) {
        m_minimumPicker->addItem(
            QStringLiteral("Version %1").arg(version), QVariant::fromValue(version));
        if (version == m_minimum)
            m_minimumPicker->setCurrentIndex(m_minimumPicker->count() - 1);
    }
    // Enabled only for a choice above the stored minimum: with stored 2, choosing 2 leaves it
    // disabled and choosing 3 enables it.
    m_raiseMinimum->setEnabled(m_minimum > log.minimumAcceptedVersion);
}

} // namespace norvail

#include "moc_consent_notice_card.cpp"
