/*
 * Builds the settings card that edits spending limits, token rates, a daily request ceiling and a
 * rate expiry, and shows today's and the current call's costs plus recent charges. NumberField
 * turns locale-formatted text into a number and emits committed only when the value really
 * changes. BudgetView keeps a draft copy of the analysis controller's UsagePolicy, and each field
 * writes into that draft through a member pointer. Nothing reaches the model until save(), which
 * calls saveUsagePolicy with the draft and the picker's date and reloads on success. refresh()
 * redraws labels, warnings and the charge list whenever a controller or the provider state
 * changes.
 */
#include "app/screens/settings/budget_view.h"

#include "app/design/app_type.h"
#include "app/design/card.h"
#include "app/design/disclosure.h"
#include "app/design/layout_items.h"
#include "app/design/metrics.h"
#include "app/design/norvail_style.h"
#include "app/design/palette.h"
#include "app/design/picker.h"
#include "app/design/surface.h"
#include "app/design/text_label.h"
#include "app/model/app_model.h"
#include "app/screens/consent/qt_values.h"
#include "core/json/json_coding.h"
#include "core/presentation/spending_rules.h"
#include "core/text/text.h"

#include <QCheckBox>
#include <QDateTime>
#include <QDateTimeEdit>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>
#include <cmath>

namespace norvail {

namespace {

using CardWidgets::fromDateTime;
using CardWidgets::qs;
using CardWidgets::toDateTime;

} // namespace

// Kind decides the parse: money reads a double, while count reads a long long and holds it as a
// double. An empty label adds no caption row.
NumberField::NumberField(const QString& label, Kind kind, QLocale locale, QWidget* parent)
    : QWidget(parent)
    , m_kind(kind)
    , m_locale(std::move(locale))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(Spacing::labelToField);
    if (!label.isEmpty())
        column->addWidget(CardWidgets::secondaryLabel(label, 11, this));
    m_edit = new QLineEdit(this);
    m_edit->setPlaceholderText(
        kind == Kind::money ? QStringLiteral("0") : QStringLiteral("Requests"));
    column->addWidget(m_edit);
    // Parses with the field's locale. Only a successful, finite value that differs from m_value is
    // stored and emitted. show() runs either way, so rejected text such as "abc" snaps back to the
    // last stored value, and accepted text is rewritten in the locale's own formatting.
    connect(m_edit, &QLineEdit::editingFinished, this, [this] {
        bool ok = false;
        const double read = m_kind == Kind::money
            ? m_locale.toDouble(m_edit->text(), &ok)
            : static_cast<double>(m_locale.toLongLong(m_edit->text(), &ok));
        // The inequality keeps repeated editingFinished signals, including the forced ones in
        // save(), from re-emitting an unchanged value.
        if (ok && std::isfinite(read) && read != m_value) {
            m_value = read;
            Q_EMIT committed(read);
        }
        show();
    });
    show();
}

// Does not emit committed, so loading values from the policy never writes back into the draft.
void NumberField::setValue(double value)
{
    m_value = value;
    show();
}

// For count fields the cast truncates toward zero. A stored 12.9 would display as 12.
void NumberField::show()
{
    // Fixed notation with as many decimals as the value needs: never an exponent.
    m_edit->setText(m_kind == Kind::money
            ? m_locale.toString(m_value, 'f', QLocale::FloatingPointShortest)
            : m_locale.toString(static_cast<qlonglong>(m_value)));
}

BudgetView::BudgetView(AppModel& model, QLocale locale, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("section.spendingLimits"));
    setProperty("scrollIdentity", QStringLiteral("spendingLimits"));
    auto* card = CardWidgets::cardIn(this);
    auto* column = card->contentLayout();
    column->setSpacing(Spacing::cardRows);
    auto* title = textLabel(QStringLiteral("Spending limits"), TextRole::sectionTitle(),
        QPalette::WindowText, WordWrap::off, card);
    title->setAccessibleDescription(QStringLiteral("heading"));
    column->addWidget(title);
    m_explanation = CardWidgets::secondaryLabel({}, 13, card);
    m_explanation->setObjectName(QStringLiteral("budget.explanation"));
    column->addWidget(m_explanation);

    m_form = new QWidget(card);
    m_form->setObjectName(QStringLiteral("budget.form"));
    auto* form = new QVBoxLayout(m_form);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(Spacing::cardRows);
    // The member pointer chooses which UsagePolicy double a field writes. A commit changes only
    // m_draft, never the model.
    const auto money = [&](const QString& label, const QString& name, double UsagePolicy::*member) {
        auto* field = new NumberField(label, NumberField::Kind::money, locale, m_form);
        field->setObjectName(name);
        field->edit()->setObjectName(name + QStringLiteral(".edit"));
        connect(field, &NumberField::committed, this,
            [this, member](double value) { m_draft.*member = value; });
        return field;
    };
    auto* limits = new QHBoxLayout;
    m_sessionLimit = money(QStringLiteral("Per-call limit · USD"),
        QStringLiteral("budget.sessionLimit"), &UsagePolicy::sessionLimit);
    m_dailyLimit = money(QStringLiteral("Daily app limit · USD"),
        QStringLiteral("budget.dailyLimit"), &UsagePolicy::dailyLimit);
    limits->addWidget(m_sessionLimit);
    limits->addWidget(m_dailyLimit);
    form->addLayout(limits);
    auto* rates = new QHBoxLayout;
    m_input = money(QStringLiteral("Input · USD / million tokens"), QStringLiteral("budget.input"),
        &UsagePolicy::inputPerMillion);
    m_output = money(QStringLiteral("Output incl. thinking · USD / million"),
        QStringLiteral("budget.output"), &UsagePolicy::outputPerMillion);
    rates->addWidget(m_input);
    rates->addWidget(m_output);
    form->addLayout(rates);

    auto* requestRow = new QHBoxLayout;
    requestRow->addWidget(textLabel(QStringLiteral("Daily request ceiling"), TextRole::footnote(),
        QPalette::WindowText, WordWrap::off, m_form));
    m_requests = new NumberField({}, NumberField::Kind::count, locale, m_form);
    m_requests->setObjectName(QStringLiteral("budget.requests"));
    m_requests->edit()->setObjectName(QStringLiteral("budget.requests.edit"));
    m_requests->setFixedWidth(120);
    connect(m_requests, &NumberField::committed, this,
        [this](double value) { m_draft.dailyRequestLimit = static_cast<std::int64_t>(value); });
    requestRow->addWidget(m_requests);
    requestRow->addStretch();
    m_pricing = new QPushButton(m_form);
    m_pricing->setObjectName(QStringLiteral("budget.pricing"));
    setButtonKind(*m_pricing, ButtonKind::plain);
    connect(m_pricing, &QPushButton::clicked, this,
        [this] { QDesktopServices::openUrl(QUrl(qs(pricingURL(m_model.provider())))); });
    requestRow->addWidget(m_pricing);
    form->addLayout(requestRow);

    auto* validRow = new QHBoxLayout;
    validRow->addWidget(textLabel(QStringLiteral("Rates valid until"), TextRole::footnote(),
        QPalette::WindowText, WordWrap::off, m_form));
    m_validUntil = new DateTimePicker(m_form);
    m_validUntil->setObjectName(QStringLiteral("budget.validUntil"));
    m_validUntil->setCalendarPopup(true);
    m_validUntil->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm"));
    validRow->addWidget(m_validUntil);
    validRow->addStretch();
    form->addLayout(validRow);
    // The expiry warning follows the picker's unsaved value, so it updates while the user is
    // choosing a date.
    connect(m_validUntil, &QDateTimeEdit::dateTimeChanged, this, [this] { refresh(); });
    m_expiryNote = CardWidgets::secondaryLabel({}, 11, m_form);
    form->addWidget(m_expiryNote);
    m_expired = textLabel(
        QStringLiteral("Choose a future expiry date and confirm the current rates before cloud "
                       "analysis."),
        TextRole::caption(), QPalette::WindowText, WordWrap::on, m_form);
    m_expired->setObjectName(QStringLiteral("budget.expired"));
    tint(*m_expired, Tint::orange);
    form->addWidget(m_expired);
    m_confirmed = new QCheckBox(m_form);
    m_confirmed->setObjectName(QStringLiteral("budget.confirmed"));
    m_confirmed->setFont(TextRole::footnote());
    // The checkbox feeds the draft directly. Its state is saved only with the rest of the draft.
    connect(
        m_confirmed, &QCheckBox::toggled, this, [this](bool on) { m_draft.ratesConfirmed = on; });
    form->addWidget(m_confirmed);
    auto* saveButton = new QPushButton(QStringLiteral("Save rates and limits"), m_form);
    saveButton->setObjectName(QStringLiteral("budget.save"));
    setButtonKind(*saveButton, ButtonKind::primary);
    connect(saveButton, &QPushButton::clicked, this, [this] { save(); });
    form->addWidget(saveButton, 0, Qt::AlignLeft);
    column->addWidget(m_form);

    column->addWidget(CardWidgets::secondaryLabel(
        QStringLiteral("Only saved and confirmed rates authorize requests. "
                       "Provider-reported token counts replace estimates "
                       "when available."),
        11, card));
    auto* totals = new QHBoxLayout;
    m_today = textLabel({}, TextRole::control(), QPalette::WindowText, WordWrap::off, card);
    m_today->setObjectName(QStringLiteral("budget.today"));
    m_call = textLabel({}, TextRole::control(), QPalette::WindowText, WordWrap::off, card);
    m_call->setObjectName(QStringLiteral("budget.call"));
    totals->addWidget(m_today);
    totals->addStretch();
    totals->addWidget(m_call);
    column->addLayout(totals);
    column->addWidget(CardWidgets::secondaryLabel(
        QStringLiteral("Rates are user-configured, not a live price quote. App limits cannot "
                       "control other applications using your key or guarantee provider billing. "
                       "Cancelled requests may already be billable. Daily totals reset by your "
                       "computer’s local date."),
        11, card));
    m_recent = new Disclosure(QStringLiteral("Recent usage · metadata only"), card);
    m_recent->setObjectName(QStringLiteral("budget.recent"));
    auto* list = new QWidget;
    m_charges = new QVBoxLayout(list);
    m_charges->setContentsMargins(0, 0, 0, 0);
    m_recent->setContent(list);
    column->addWidget(m_recent);

    // A provider, model or readiness change reloads the draft and discards unsaved edits. Other
    // controller changes below only refresh the displayed costs and texts.
    connect(&m_model, &AppModel::selectedProviderChanged, this, [this] { reloadPolicy(); });
    connect(&m_model, &AppModel::providerModelsChanged, this, [this] { reloadPolicy(); });
    connect(&m_model, &AppModel::readyChanged, this, [this] {
        if (m_model.ready())
            reloadPolicy();
    });
    connect(&m_model.ai(), &AnalysisController::changed, this, [this] { refresh(); });
    connect(&m_model.live(), &LiveCallController::changed, this, [this] { refresh(); });
    connect(&m_model.evaluation(), &EvaluationController::changed, this, [this] { refresh(); });
    connect(&m_model.drafts(), &DraftController::changed, this, [this] { refresh(); });
    connect(&m_model.prepare(), &PrepareController::changed, this, [this] { refresh(); });
    connect(&m_model, &AppModel::cloudStartingChanged, this, [this] { refresh(); });
    reloadPolicy();
}

void BudgetView::reloadPolicy()
{
    // Replaces the whole draft with the stored policy, so any uncommitted or unsaved edits are
    // lost.
    const Date now = m_model.wallClock().now();
    m_draft = m_model.ai().policy();
    // Confirmation is recomputed for the current provider, model and time. It can therefore show
    // unchecked even when the stored policy says confirmed.
    m_draft.ratesConfirmed = isConfirmed(m_draft, m_model.providerModel(), m_model.provider(), now);
    m_sessionLimit->setValue(m_draft.sessionLimit);
    m_dailyLimit->setValue(m_draft.dailyLimit);
    m_input->setValue(m_draft.inputPerMillion);
    m_output->setValue(m_draft.outputPerMillion);
    m_requests->setValue(static_cast<double>(m_draft.dailyRequestLimit));
    QDateTime validUntil;
    // A missing or non-finite expiry falls back to 30 local days from now. If that date is
    // invalid, it falls back to now plus 2,592,000 seconds, which is 30 × 86,400.
    if (m_draft.rateValidUntil && std::isfinite(*m_draft.rateValidUntil)) {
        validUntil = toDateTime(*m_draft.rateValidUntil);
    } else {
        validUntil = toDateTime(now).toLocalTime().addDays(30);
        if (!validUntil.isValid())
            validUntil = toDateTime(now + 2'592'000.0);
    }
    // Keeps the toggled handler from running during setChecked; the draft already holds the
    // recomputed flag. The blocker lasts until the function returns.
    const QSignalBlocker quiet(m_confirmed);
    m_confirmed->setChecked(m_draft.ratesConfirmed);
    // This emits dateTimeChanged, and so refresh(), only if the date actually changed. The
    // explicit refresh() below covers the unchanged case.
    m_validUntil->setDateTime(validUntil);
    refresh();
}

// Text typed but not yet committed would otherwise be missing from the draft, because
// editingFinished fires only when focus leaves the field.
void BudgetView::save()
{
    // A field still being edited commits first, as leaving it would.
    for (NumberField* field : { m_sessionLimit, m_dailyLimit, m_input, m_output, m_requests })
        Q_EMIT field->edit()->editingFinished();
    // The expiry comes from the picker rather than the draft. On failure the draft and fields keep
    // the user's edits.
    if (m_model.saveUsagePolicy(m_draft, fromDateTime(m_validUntil->dateTime())))
        reloadPolicy();
}

void BudgetView::refresh()
{
    const AIProvider provider = m_model.provider();
    const QString name = qs(displayName(provider));
    const QString model = QString::fromStdString(m_model.providerModel());
    m_explanation->setText(
        QStringLiteral("Check the current rates for %1 · %2. These spending limits apply across "
                       "your configured providers. Reservations count requests in flight and "
                       "unknown outcomes. After each coached call, the record draft reserves up to "
                       "8,192 output tokens against that call’s limit.")
            .arg(name, model));
    // While provider settings are locked, every input and the save button are disabled together.
    // The totals and charge list stay live.
    m_form->setEnabled(!m_model.providerSettingsLocked());
    m_pricing->setText(QStringLiteral("Check %1 pricing ↗").arg(name));
    m_expiryNote->setText(
        QStringLiteral("Cloud requests stop when saved rates expire. Confirm current rates again "
                       "to resume, or sooner if %1 changes its prices.")
            .arg(qs(companyName(provider))));
    // Compares the picker's unsaved value with the wall clock. A date equal to now already counts
    // as expired.
    m_expired->setVisible(fromDateTime(m_validUntil->dateTime()) <= m_model.wallClock().now());
    m_confirmed->setText(
        QStringLiteral("I checked these rates for %1 · %2 (zero only for a confirmed free tier)")
            .arg(name, model));

    const AnalysisController& ai = m_model.ai();
    m_today->setText(QStringLiteral("Today: %1").arg(qs(SpendingRules::dollars4(ai.dailyCost()))));
    m_call->setText(
        QStringLiteral("Current call: %1").arg(qs(SpendingRules::dollars4(ai.sessionCost()))));
    // The charge rows are rebuilt from the ledger on every refresh, so the old rows are removed
    // first.
    deleteLayoutItems(*m_charges);
    for (const UsageCharge& charge : SpendingRules::recentCharges(ai.ledger())) {
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("budget.charge"));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        // Each row holds four entries: day, a spacer, the outcome kind, and the cost. An empty
        // string marks where the spacer goes, which pushes the day left and the rest right.
        for (const QString& text : { QString::fromStdString(charge.day), QString(),
                 charge.estimated ? QStringLiteral("Estimated / outcome unknown")
                                  : QStringLiteral("Reported tokens"),
                 qs(SpendingRules::dollars5(charge.cost)) }) {
            // Any empty entry becomes a stretch instead of a label.
            if (text.isEmpty()) {
                line->addStretch();
                continue;
            }
            line->addWidget(
                textLabel(text, TextRole::caption(), QPalette::WindowText, WordWrap::off, row));
        }
        m_charges->addWidget(row);
    }
}

} // namespace norvail

#include "moc_budget_view.cpp"
