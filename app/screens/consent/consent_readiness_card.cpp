/*
 * Builds the "Call readiness" card: the user ticks who will be on video and which signals, gives
 * or withdraws their own consent, and sees Ready or Not ready with a line for each gap. The ticked
 * ids and signals live in m_participants and m_requested and outlive the widgets. refresh rebuilds
 * the participant boxes only when the listed people change, then sets every box from that state,
 * and rebuilds the result lines on each call. Consent changes go through apply for the book's
 * consultantID, on the norvail channel.
 */
#include "app/screens/consent/consent_readiness_card.h"

#include "app/design/app_type.h"
#include "app/design/card.h"
#include "app/design/eyebrow.h"
#include "app/design/layout_items.h"
#include "app/design/metrics.h"
#include "app/design/status_pill.h"
#include "app/design/symbol.h"
#include "app/design/symbol_mark.h"
#include "app/design/text_label.h"
#include "app/screens/consent/qt_values.h"
#include "core/json/json_coding.h"
#include "core/presentation/consent_rules.h"
#include "core/text/text.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace norvail {

using namespace CardWidgets;

namespace {

// A symbol beside a text, both in one colour.
QWidget* symbolLine(Symbol symbol, Tint color, QLabel* text, QWidget* parent)
{
    // The text widget is moved into the new row. With a null parent, the row is given one when it
    // is added to a layout.
    auto* row = new QWidget(parent);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(Spacing::related);
    line->addWidget(new SymbolMark(symbol, 14, color, row), 0, Qt::AlignTop);
    text->setParent(row);
    line->addWidget(text, 1);
    return row;
}

} // namespace

ConsentReadinessCard::ConsentReadinessCard(
    AppModel& model, ConsentStoreModel& store, QWidget* parent)
    : ConsentCard(model, store, parent)
{
    setObjectName(QStringLiteral("consent.readinessCard"));
    auto* column = contentLayout();
    column->setSpacing(Spacing::cardRows);
    auto* header = new QHBoxLayout;
    header->addWidget(headingLabel(QStringLiteral("Call readiness"), this));
    header->addStretch();
    // The pill starts with no text or tint; refresh fills in both.
    m_readyPill = new StatusPill({}, std::nullopt, this);
    m_readyPill->setObjectName(QStringLiteral("readiness.pill"));
    header->addWidget(m_readyPill);
    column->addLayout(header);
    column->addWidget(secondaryLabel(
        QStringLiteral("Choose everyone who will be on video. This is a status check only. Norvail "
                       "does not analyze video yet, so Ready unlocks nothing today."),
        12, this));
    column->addWidget(new Eyebrow(QStringLiteral("On video"), this));
    m_participantRows = new QVBoxLayout;
    column->addLayout(m_participantRows);

    auto* signalRow = new QHBoxLayout;
    signalRow->setSpacing(Spacing::cardSections);
    signalRow->addWidget(secondaryLabel(QStringLiteral("Signals"), 11, this));
    for (ConsentSignal signal : { ConsentSignal::face, ConsentSignal::voice }) {
        auto* box = new QCheckBox(this);
        box->setObjectName(QStringLiteral("readiness.signal.%1").arg(qs(rawValue(signal))));
        m_readinessSignals[signal] = box;
        signalRow->addWidget(box);
        // Ticking a signal that the current notice does not cover is not stored, and unticking
        // always removes it. refresh then sets every box from m_requested, so such a tick is
        // undone at once.
        connect(box, &QCheckBox::toggled, this, [this, signal](bool on) {
            if (m_filling)
                return;
            const std::optional<ConsentNotice> present = current(book());
            const bool covered
                = present && std::ranges::find(present->signals, signal) != present->signals.end();
            if (on && covered)
                m_requested.insert(signal);
            else if (!on)
                m_requested.erase(signal);
            refresh();
        });
    }
    signalRow->addStretch();
    column->addLayout(signalRow);

    column->addWidget(new Eyebrow(QStringLiteral("Your own consent"), this));
    auto* ownRow = new QHBoxLayout;
    // The button starts with no text; refresh sets it from the current notice.
    m_agree = button({}, ButtonKind::primary, QStringLiteral("readiness.agree"), this);
    m_withdrawMine = button(QStringLiteral("Withdraw mine"), ButtonKind::secondary,
        QStringLiteral("readiness.withdrawMine"), this);
    ownRow->addWidget(m_agree);
    ownRow->addWidget(m_withdrawMine);
    ownRow->addStretch();
    column->addLayout(ownRow);
    m_nameWarning
        = tintedLabel(QStringLiteral("Save your name above first."), 11, Tint::orange, this);
    m_nameWarning->setObjectName(QStringLiteral("readiness.nameWarning"));
    column->addWidget(m_nameWarning);
    m_result = new QVBoxLayout;
    column->addLayout(m_result);

    // Records the user's own agreement at now to the current notice's version, covering all of its
    // signals. Without a consultant id or a current notice it does nothing, and refresh also
    // disables the button in that case.
    connect(m_agree, &QPushButton::clicked, this, [this] {
        const ConsentBook& log = book();
        const std::optional<ConsentNotice> present = current(log);
        if (!log.consultantID || !present)
            return;
        const std::string own = *log.consultantID;
        const Date at = now();
        const std::string id = randomUUIDString();
        apply([&](ConsentBook& changed) {
            (void)record(changed, own, ConsentDecision::agreed, ConsentChannel::norvail,
                present->version, present->signals, std::nullopt, at, std::nullopt, std::nullopt,
                "", id);
        });
    });
    // Withdraws the user's own consent on the norvail channel at now. Without a consultant id it
    // does nothing.
    connect(m_withdrawMine, &QPushButton::clicked, this, [this] {
        const ConsentBook& log = book();
        if (!log.consultantID)
            return;
        const std::string own = *log.consultantID;
        const Date at = now();
        apply([&](ConsentBook& changed) {
            (void)withdraw(changed, own, ConsentChannel::norvail, at, "");
        });
    });
}

void ConsentReadinessCard::refresh()
{
    const ConsentBook& log = book();
    const std::optional<ConsentNotice> present = current(log);

    // The rows are built again only when other people are listed; a tick only changes its box,
    // so the box keeps the keyboard focus.
    const std::vector<ConsentPerson> shown = ConsentRules::readinessPeople(log);
    std::vector<std::pair<std::string, std::string>> people;
    for (const ConsentPerson& entry : shown)
        people.emplace_back(entry.id, entry.name);
    // On the first call m_shownPeople is empty, so the rows are always built once. After that,
    // only a change in the listed ids or names rebuilds them.
    if (!m_shownPeople || *m_shownPeople != people) {
        deleteLayoutItems(*m_participantRows);
        m_participantBoxes.clear();
        if (shown.empty())
            m_participantRows->addWidget(
                secondaryLabel(QStringLiteral("Add people above first."), 12, nullptr));
        for (const ConsentPerson& entry : shown) {
            auto* box = new QCheckBox(qs(entry.name));
            box->setObjectName(QStringLiteral("readiness.person.%1").arg(qs(entry.id)));
            const std::string id = entry.id;
            connect(box, &QCheckBox::toggled, this, [this, id](bool on) {
                // The participant set is kept by id, so ticks survive a rebuild of the rows.
                if (on)
                    m_participants.insert(id);
                else
                    m_participants.erase(id);
                // Rebuilding the rows would delete this box inside its own signal.
                QMetaObject::invokeMethod(
                    this, [this] { refresh(); }, Qt::QueuedConnection);
            });
            m_participantRows->addWidget(box);
            m_participantBoxes.emplace(id, box);
        }
        m_shownPeople = std::move(people);
    }
    for (const auto& [id, box] : m_participantBoxes) {
        // Signals are blocked so that setting the tick does not queue another refresh.
        const QSignalBlocker quiet(box);
        box->setChecked(m_participants.contains(id));
    }

    // ConsentRules::readinessSignals decides which signal boxes are visible.
    const std::vector<ConsentSignal> signalsShown
        = ConsentRules::readinessSignals(log, m_requested);
    // Here m_filling mutes the signal handlers instead of a blocker, so setChecked does not change
    // m_requested or call refresh again.
    m_filling = true;
    for (const auto& [signal, box] : m_readinessSignals) {
        const bool covered
            = present && std::ranges::find(present->signals, signal) != present->signals.end();
        box->setVisible(std::ranges::find(signalsShown, signal) != signalsShown.end());
        // A signal outside the current notice keeps its box but is labelled as not in the notice.
        box->setText(qs(title(signal))
            + (covered ? QString() : QStringLiteral(", not in the current notice")));
        box->setChecked(m_requested.contains(signal));
    }
    m_filling = false;

    m_agree->setText(present ? qs(ConsentRules::ownConsentLabel(*present))
                             : QStringLiteral("I agree to the current notice"));
    // Agreeing needs both a saved name and a current notice. Withdrawing needs only the name, and
    // the warning shows exactly when the name is missing.
    m_agree->setEnabled(log.consultantID.has_value() && present.has_value());
    m_withdrawMine->setEnabled(log.consultantID.has_value());
    m_nameWarning->setVisible(!log.consultantID);

    // ConsentGate::check gets the participants that ConsentRules::readinessParticipants makes from
    // the ticked ids, the consultant id and the requested signals. Its result drives the pill and
    // the lines below.
    const ConsentReadiness readiness
        = ConsentGate::check(log, ConsentRules::readinessParticipants(log, m_participants),
            log.consultantID, { m_requested.begin(), m_requested.end() });
    m_readyPill->setText(readiness.ready() ? QStringLiteral("Ready") : QStringLiteral("Not ready"));
    m_readyPill->setTint(readiness.ready() ? Tint::green : Tint::orange);
    // The result lines are rebuilt on each call. Ready adds one green confirmation line, and each
    // gap adds its own dotted line.
    deleteLayoutItems(*m_result);
    if (readiness.ready()) {
        auto* text
            = tintedLabel(QStringLiteral("Everyone named here agreed in writing, and so did you."),
                13, Tint::green, nullptr);
        text->setObjectName(QStringLiteral("readiness.gap"));
        m_result->addWidget(symbolLine(Symbol::checkmarkSeal, Tint::green, text, nullptr));
    }
    for (const ConsentGap& gap : readiness.gaps) {
        auto* text = secondaryLabel(qs(ConsentRules::gapLine(log, gap)), 12, nullptr);
        text->setObjectName(QStringLiteral("readiness.gap"));
        m_result->addWidget(symbolLine(Symbol::circleDotted, Tint::secondary, text, nullptr));
    }
}

} // namespace norvail

#include "moc_consent_readiness_card.cpp"
