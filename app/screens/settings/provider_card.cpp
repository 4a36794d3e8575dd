/*
 * Builds the "AI provider" settings card and keeps it in step with the app model. The constructor
 * lays out the widgets, sends each user edit to a model setter, and connects model and controller
 * change signals to refresh. refresh rereads the model and rewrites every widget. The card itself
 * holds only the key being typed and the last credential message. saveKey and removeKey await the
 * model's asynchronous result and post that message only if the selected provider has not changed
 * meanwhile. m_built keeps palette and paint events from refreshing before construction ends, and
 * m_refreshing stops a palette change raised inside refresh from starting another refresh.
 */
#include "app/screens/settings/provider_card.h"

#include "app/design/app_type.h"
#include "app/design/card.h"
#include "app/design/hairline.h"
#include "app/design/metrics.h"
#include "app/design/norvail_style.h"
#include "app/design/palette.h"
#include "app/design/plain_text.h"
#include "app/design/segmented_picker.h"
#include "app/design/status_pill.h"
#include "app/design/surface.h"
#include "app/design/symbol.h"
#include "app/design/text_label.h"
#include "app/model/app_model.h"
#include "app/screens/consent/qt_values.h"
#include "app/screens/settings/coaching_mode_view.h"
#include "app/screens/settings/evaluation_rows.h"
#include "core/json/json_coding.h"
#include "core/provider/usage_policy.h"
#include "core/text/text.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <array>
#include <fmt/format.h>

namespace norvail {

namespace {

using CardWidgets::qs;
using CardWidgets::utf8;

// This order sets the picker's segment order and the key-state rows; m_keyStates and m_keySymbols
// are indexed by position in this array, so their declared size of 3 must match it.
constexpr std::array<AIProvider, 3> providers
    = { AIProvider::gemini, AIProvider::anthropic, AIProvider::openAI };

// Sets a field's text only when it differs, so the model echoing an edit keeps the cursor.
void showText(QLineEdit& field, const QString& text)
{
    if (field.text() == text)
        return;
    // Blocking signals keeps this programmatic write from reaching textChanged listeners as if the
    // user had typed it.
    const QSignalBlocker quiet(&field);
    field.setText(text);
}

// Gives every single-line field on the card the same setup: an object name for lookup, the control
// font and a width capped at 420.
QLineEdit* field(const QString& name, QWidget* parent)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setFont(TextRole::control());
    edit->setMaximumWidth(420);
    return edit;
}

} // namespace

ProviderCard::ProviderCard(AppModel& model, QWidget* parent)
    : Surface(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("section.provider"));
    // The workspace scrolls to this card when a live call screen asks for the provider settings.
    setProperty("scrollIdentity", QStringLiteral("provider"));
    QVBoxLayout* column = contentLayout();
    column->setSpacing(Spacing::cardSections);

    auto* header = new QHBoxLayout;
    auto* title = CardWidgets::headingLabel(QStringLiteral("AI provider"), this);
    title->setAccessibleDescription(QStringLiteral("heading"));
    header->addWidget(title);
    header->addStretch();
    m_pill = new StatusPill({}, Tint::blue, this);
    m_pill->setObjectName(QStringLiteral("provider.pill"));
    header->addWidget(m_pill, 0, Qt::AlignVCenter);
    column->addLayout(header);

    // Each segment's id is the enum value cast to int; currentChanged hands it back to
    // setProvider, and refresh selects it again with setCurrent.
    m_picker = new SegmentedPicker(this);
    m_picker->setObjectName(QStringLiteral("provider.picker"));
    for (AIProvider provider : providers)
        m_picker->addSegment(qs(displayName(provider)), static_cast<int>(provider));
    // Titled as the page's other pickers are; the title also names it to assistive technology.
    column->addWidget(CardWidgets::titled(QStringLiteral("Selected provider"), m_picker, 13, this),
        0, Qt::AlignLeft);
    connect(m_picker, &SegmentedPicker::currentChanged, this, [this](int id) {
        m_model.setProvider(static_cast<AIProvider>(id));
        // A refused change shows the provider that stays selected.
        refresh();
    });

    m_sends = CardWidgets::secondaryLabel({}, 13, this);
    m_sends->setObjectName(QStringLiteral("provider.sends"));
    column->addWidget(m_sends);

    auto* keyStates = new QHBoxLayout;
    keyStates->setSpacing(Spacing::cardRows);
    // Each provider gets a shield-or-key symbol and a caption, both stored at the provider's index
    // in the array so refresh can update them in place.
    for (std::size_t i = 0; i < providers.size(); ++i) {
        auto* item = new QHBoxLayout;
        item->setSpacing(Spacing::tight);
        m_keySymbols[i] = new QLabel(this);
        m_keyStates[i]
            = textLabel({}, TextRole::caption(), QPalette::WindowText, WordWrap::off, this);
        m_keyStates[i]->setObjectName(
            QStringLiteral("provider.keyState.%1").arg(qs(rawValue(providers[i]))));
        item->addWidget(m_keySymbols[i]);
        item->addWidget(m_keyStates[i]);
        keyStates->addLayout(item);
    }
    keyStates->addStretch();
    column->addLayout(keyStates);

    m_key = field(QStringLiteral("provider.key"), this);
    // Password echo and the input-method hints keep the key hidden on screen and out of prediction
    // and suggestion.
    m_key->setEchoMode(QLineEdit::Password);
    m_key->setInputMethodHints(Qt::ImhSensitiveData | Qt::ImhHiddenText | Qt::ImhNoPredictiveText);
    // This uses textChanged rather than textEdited, so clearing the field in code also refreshes
    // the card and turns Save off again.
    connect(m_key, &QLineEdit::textChanged, this, [this] { refresh(); });
    column->addWidget(m_key);

    m_anthropicKeyHint = CardWidgets::secondaryLabel(
        QStringLiteral("Use an Anthropic Console API key for Claude."), 11, this);
    m_anthropicKeyHint->setObjectName(QStringLiteral("provider.anthropicKeyHint"));
    column->addWidget(m_anthropicKeyHint);

    auto* keyButtons = new QHBoxLayout;
    m_saveKey = CardWidgets::button(QStringLiteral("Save key securely"), ButtonKind::primary,
        QStringLiteral("provider.saveKey"), this);
    m_removeKey
        = CardWidgets::button({}, ButtonKind::plain, QStringLiteral("provider.removeKey"), this);
    keyButtons->addWidget(m_saveKey);
    keyButtons->addWidget(m_removeKey);
    keyButtons->addStretch();
    column->addLayout(keyButtons);
    connect(m_saveKey, &QPushButton::clicked, this, [this] { saveKey(); });
    connect(m_removeKey, &QPushButton::clicked, this, [this] { removeKey(); });

    m_credential = CardWidgets::secondaryLabel({}, 12, this);
    m_credential->setObjectName(QStringLiteral("provider.credentialStatus"));
    column->addWidget(m_credential);

    // The label, field and effort line are grouped so refresh can disable them all together while
    // settings are locked.
    m_modelBlock = new QWidget(this);
    auto* modelColumn = new QVBoxLayout(m_modelBlock);
    modelColumn->setContentsMargins(0, 0, 0, 0);
    modelColumn->setSpacing(Spacing::labelToField);
    modelColumn->addWidget(
        CardWidgets::secondaryLabel(QStringLiteral("Exact model ID"), 11, m_modelBlock));
    m_modelID = field(QStringLiteral("provider.model"), m_modelBlock);
    m_modelID->setAccessibleName(QStringLiteral("Exact model ID"));
    modelColumn->addWidget(m_modelID);
    m_effort = CardWidgets::secondaryLabel({}, 12, m_modelBlock);
    m_effort->setObjectName(QStringLiteral("provider.effort"));
    modelColumn->addWidget(m_effort);
    column->addWidget(m_modelBlock);
    // textEdited fires only for user typing, so refresh writing the model's value back through
    // showText does not call setProviderModel again.
    connect(m_modelID, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_model.setProviderModel(utf8(text));
        refresh();
    });

    // refresh shows this block only when Anthropic is selected.
    m_workspaceBlock = new QWidget(this);
    m_workspaceBlock->setObjectName(QStringLiteral("provider.workspaceBlock"));
    auto* workspaceColumn = new QVBoxLayout(m_workspaceBlock);
    workspaceColumn->setContentsMargins(0, 0, 0, 0);
    workspaceColumn->setSpacing(Spacing::labelToField);
    m_workspace = field(QStringLiteral("provider.workspace"), m_workspaceBlock);
    m_workspace->setPlaceholderText(QStringLiteral("Anthropic workspace ID (optional)"));
    workspaceColumn->addWidget(m_workspace);
    workspaceColumn->addWidget(CardWidgets::secondaryLabel(
        QStringLiteral("The optional workspace ID is a setting, not your API key."), 11,
        m_workspaceBlock));
    column->addWidget(m_workspaceBlock);
    connect(m_workspace, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_model.setProviderWorkspaceID(utf8(text));
        refresh();
    });

    column->addWidget(CardWidgets::secondaryLabel(
        QStringLiteral("Each provider keeps its own key and model. Changing the provider or model "
                       "requires new pricing confirmation. No automatic provider fallback occurs."),
        12, this));
    m_coaching = new CoachingModeView(model, this);
    column->addWidget(m_coaching);
    column->addWidget(new Hairline(Qt::Horizontal, this));
    column->addWidget(CardWidgets::secondaryLabel(
        QStringLiteral("This test sends one potentially billable request with fixed fictional "
                       "text. It sends no opportunity text or audio. Saving a key never sends a "
                       "request."),
        12, this));

    auto* testRow = new QHBoxLayout;
    m_test = CardWidgets::button({}, ButtonKind::secondary, QStringLiteral("provider.test"), this);
    m_busy = new QProgressBar(this);
    m_busy->setObjectName(QStringLiteral("provider.busy"));
    // A range of 0 to 0 makes the bar an indeterminate busy indicator.
    m_busy->setRange(0, 0);
    m_busy->setTextVisible(false);
    m_busy->setFixedSize(48, 6);
    m_cancel = CardWidgets::button(QStringLiteral("Cancel request"), ButtonKind::plain,
        QStringLiteral("provider.cancel"), this);
    testRow->addWidget(m_test);
    testRow->addWidget(m_busy, 0, Qt::AlignVCenter);
    testRow->addWidget(m_cancel);
    testRow->addStretch();
    column->addLayout(testRow);
    // The test button is enabled in refresh only when the app is ready, settings are unlocked, a
    // key is saved and rates are confirmed.
    connect(m_test, &QPushButton::clicked, this, [this] { m_model.ai().testProvider(m_model); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { m_model.cancelAnalysis(); });

    column->addWidget(CardWidgets::secondaryLabel(
        QStringLiteral("Save a key and confirm the selected provider and model’s current rates "
                       "below to enable the test."),
        11, this));
    m_status = textLabel({}, TextRole::footnote(), QPalette::WindowText, WordWrap::on, this);
    m_status->setObjectName(QStringLiteral("provider.status"));
    column->addWidget(m_status);
    m_elapsed = CardWidgets::secondaryLabel({}, 11, this);
    m_elapsed->setObjectName(QStringLiteral("provider.elapsed"));
    column->addWidget(m_elapsed);
    column->addWidget(new Hairline(Qt::Horizontal, this));

    m_evaluationRows = new EvaluationRows(model, this);
    column->addWidget(m_evaluationRows);

    const auto redraw = [this] { refresh(); };
    // A provider switch goes through providerChanged instead of a plain refresh. It clears the
    // typed key and the credential line, so a key typed for one provider is never saved under
    // another.
    connect(&m_model, &AppModel::selectedProviderChanged, this, [this] { providerChanged(); });
    connect(&m_model, &AppModel::providerModelsChanged, this, redraw);
    connect(&m_model, &AppModel::providerWorkspacesChanged, this, redraw);
    connect(&m_model, &AppModel::providerKeysChanged, this, redraw);
    connect(&m_model, &AppModel::readyChanged, this, redraw);
    connect(&m_model, &AppModel::cloudStartingChanged, this, redraw);
    connect(&m_model.ai(), &AnalysisController::changed, this, redraw);
    connect(&m_model.live(), &LiveCallController::changed, this, redraw);
    connect(&m_model.evaluation(), &EvaluationController::changed, this, redraw);
    connect(&m_model.drafts(), &DraftController::changed, this, redraw);
    connect(&m_model.prepare(), &PrepareController::changed, this, redraw);
    // This flag is set only after every widget pointer is assigned. changeEvent and paintEvent can
    // fire during construction, and refresh would otherwise use unset members.
    m_built = true;
    refresh();
}

void ProviderCard::changeEvent(QEvent* event)
{
    // The base class handles the event first; the flag checks below stop early palette changes and
    // the ones refresh causes itself.
    Surface::changeEvent(event);
    // The tints follow the light or dark scheme.
    if (event->type() == QEvent::PaletteChange && m_built && !m_refreshing)
        refresh();
}

void ProviderCard::paintEvent(QPaintEvent* event)
{
    // After the base paints, the current confirmation is compared with the value cached by the
    // last refresh. For example, when a confirmation expires, ratesConfirmed() turns false while
    // m_ratesConfirmed is still true. The next paint then queues one refresh, which stores false,
    // and later paints queue nothing. Queuing keeps widget changes out of the paint call.
    Surface::paintEvent(event);
    // Rates are confirmed until a moment: a card left open redraws its test row once they end.
    if (m_built && ratesConfirmed() != m_ratesConfirmed)
        QMetaObject::invokeMethod(this, &ProviderCard::refresh, Qt::QueuedConnection);
}

bool ProviderCard::ratesConfirmed() const
{
    // Confirmation is judged by the analysis policy for the current provider and model, at the
    // model clock's current time.
    return isConfirmed(m_model.ai().policy(), m_model.providerModel(), m_model.provider(),
        m_model.wallClock().now());
}

void ProviderCard::providerChanged()
{
    // Clearing the field emits textChanged, which refreshes the card; setCredentialStatus then
    // refreshes it again with the message hidden.
    m_key->clear();
    setCredentialStatus(std::nullopt);
}

void ProviderCard::setCredentialStatus(std::optional<QString> status)
{
    m_credentialStatus = std::move(status);
    refresh();
}

void ProviderCard::saveKey()
{
    // The provider is captured before the save starts so the callback can tell whether the user
    // switched providers while it ran.
    const AIProvider provider = m_model.provider();
    auto saving = m_model.saveAPIKey(utf8(m_key->text()));
    // The callback runs with this card as its context once the model's save task finishes.
    QCoro::connect(std::move(saving), this, [this, provider](bool saved) {
        // A refusal is the model's alert; the typed key stays for correcting.
        if (!saved || m_model.provider() != provider)
            return;
        // After a save, the typed secret is removed from the field; this also disables Save again
        // through textChanged.
        m_key->clear();
        setCredentialStatus(QStringLiteral("%1 key saved in the keyring. No request was sent.")
                                .arg(qs(displayName(provider))));
    });
}

void ProviderCard::removeKey()
{
    // This follows the same pattern as saveKey: the callback posts a message only after a removal
    // for the provider that was selected when the click happened.
    const AIProvider provider = m_model.provider();
    auto removing = m_model.removeAPIKey();
    QCoro::connect(std::move(removing), this, [this, provider](bool removed) {
        // If the provider changed meanwhile, providerChanged has already cleared the card, and a
        // message here would name the wrong provider.
        if (!removed || m_model.provider() != provider)
            return;
        m_key->clear();
        setCredentialStatus(
            QStringLiteral("Only the %1 key was removed.").arg(qs(displayName(provider))));
    });
}

void ProviderCard::setReveal(RevealService* reveal)
{
    m_evaluationRows->setReveal(reveal);
}

// Every widget is set from the current model state rather than from its previous state, so this
// can run after any signal in any order. The one exception is m_credentialStatus, which the card
// keeps itself.
void ProviderCard::refresh()
{
    // Tinting a child does not change this card's palette, but keep a repaint from recursing.
    const QScopedValueRollback<bool> refreshing(m_refreshing, true);
    const Palette palette = Palette::of(*this);
    const AIProvider provider = m_model.provider();
    const QString name = qs(displayName(provider));
    const bool locked = m_model.providerSettingsLocked();
    const bool keySaved = m_model.hasAPIKey(provider);
    const std::string modelID = m_model.providerModel();
    const bool anthropic = provider == AIProvider::anthropic;

    // The pill checks states in order: a saved key wins, then a failed keyring lookup, then the
    // default invitation.
    m_pill->setText(keySaved                    ? QStringLiteral("Key in keyring")
            : m_model.keyLookupFailed(provider) ? QStringLiteral("Keyring locked or unavailable")
                                                : QStringLiteral("Optional · bring your key"));
    {
        // The blocker stops setCurrent from emitting currentChanged, which would call setProvider
        // again with the same value.
        const QSignalBlocker quiet(m_picker);
        m_picker->setCurrent(static_cast<int>(provider));
    }
    m_picker->setEnabled(!locked);
    m_sends->setText(QStringLiteral("Explicit analysis sends authorized text to %1. Audio "
                                    "transcription stays on this computer. Model availability, "
                                    "API charges and provider retention depend on your account.")
                         .arg(qs(companyName(provider))));
    // The pixmaps are rendered at the widget's device pixel ratio so the symbols stay sharp on
    // high-density screens.
    const qreal ratio = devicePixelRatioF();
    for (std::size_t i = 0; i < providers.size(); ++i) {
        const bool saved = m_model.hasAPIKey(providers[i]);
        const bool unknown = !saved && m_model.keyLookupFailed(providers[i]);
        // Each provider row takes one of three looks. A saved key shows green, a checkmark shield
        // and "saved". An unsaved key whose lookup failed shows orange, a key and "keyring locked
        // or unavailable". Anything else shows the secondary tint, a key and "not saved".
        const Tint color = saved ? Tint::green : unknown ? Tint::orange : Tint::secondary;
        m_keyStates[i]->setText(QStringLiteral("%1 · %2").arg(qs(displayName(providers[i])),
            saved         ? QStringLiteral("saved")
                : unknown ? QStringLiteral("keyring locked or unavailable")
                          : QStringLiteral("not saved")));
        tint(*m_keyStates[i], color);
        m_keySymbols[i]->setPixmap(SymbolIcon::pixmap(
            saved ? Symbol::checkmarkShield : Symbol::key, 11, palette.color(color), ratio));
    }

    m_key->setPlaceholderText(QStringLiteral("%1 API key").arg(name));
    m_key->setEnabled(!locked);
    m_anthropicKeyHint->setVisible(anthropic);
    // Save needs unlocked settings and a non-blank typed key; a key of only spaces counts as
    // empty.
    m_saveKey->setEnabled(!locked && !m_key->text().trimmed().isEmpty());
    m_removeKey->setText(QStringLiteral("Remove %1 key").arg(name));
    tint(*m_removeKey, Tint::secondary);
    m_removeKey->setEnabled(!locked && keySaved);
    m_credential->setVisible(m_credentialStatus.has_value());
    // value_or writes empty text when there is no message, and the label is hidden then anyway.
    m_credential->setText(m_credentialStatus.value_or(QString()));

    m_modelBlock->setEnabled(!locked);
    // The placeholder shows the provider's default model, which is what an empty field displays.
    m_modelID->setPlaceholderText(qs(defaultModel(provider)));
    // showText writes only when the model's value differs, so the echo of the user's own typing
    // leaves the cursor where it is.
    showText(*m_modelID, qs(modelID));
    const std::optional<std::string_view> effort = reasoningEffort(provider, modelID);
    m_effort->setVisible(effort.has_value());
    // Only the first letter of the effort is capitalized, so "high" becomes "High". The isEmpty
    // check keeps an empty effort from being indexed.
    if (effort) {
        QString label = qs(*effort);
        if (!label.isEmpty())
            label[0] = label[0].toUpper();
        m_effort->setText(QStringLiteral("Reasoning effort: %1").arg(label));
    }
    m_workspaceBlock->setVisible(anthropic);
    m_workspaceBlock->setEnabled(!locked);
    // For other providers the field is cleared, so a hidden block never keeps Anthropic's
    // workspace ID.
    showText(*m_workspace, anthropic ? qs(m_model.providerWorkspaceID()) : QString());

    const AnalysisController& ai = m_model.ai();
    // This caches the result that paintEvent compares against to notice when a confirmation
    // expires.
    m_ratesConfirmed = ratesConfirmed();
    m_test->setText(QStringLiteral("Test %1 with fictional text").arg(name));
    m_test->setEnabled(m_model.ready() && !locked && keySaved && m_ratesConfirmed);
    // The busy bar and the cancel button appear and disappear together while a cloud request is
    // running.
    const bool busy = m_model.cloudBusy();
    m_busy->setVisible(busy);
    tint(*m_cancel, Tint::blue);
    m_cancel->setVisible(busy);
    m_status->setText(qs(ai.status()));
    tint(*m_status, ai.blocked() ? Tint::orange : Tint::secondaryStyle);
    // The last request's duration is shown to two decimals, so 1.234 becomes "1.23 seconds"; the
    // line is hidden when there is no duration.
    const std::optional<double> elapsed = m_model.cloudElapsed();
    m_elapsed->setVisible(elapsed.has_value());
    if (elapsed)
        m_elapsed->setText(qs(fmt::format("Last provider request: {:.2f} seconds", *elapsed)));
}

} // namespace norvail

#include "moc_provider_card.cpp"
