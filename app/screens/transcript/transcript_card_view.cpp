#include "app/screens/transcript/transcript_card_view.h"

#include "app/design/app_type.h"
#include "app/design/metrics.h"
#include "app/design/palette.h"
#include "app/design/plain_text.h"
#include "app/design/status_pill.h"
#include "app/design/symbol.h"
#include "app/design/tinted_label.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextDocument>
#include <QVBoxLayout>
#include <QtMath>
#include <algorithm>

namespace norvail {

static Symbol symbolNamed(const QString& name)
{
    if (name == QLatin1String("person.fill"))
        return Symbol::personFill;
    if (name == QLatin1String("person.2.fill"))
        return Symbol::person2Fill;
    if (name == QLatin1String("questionmark.circle"))
        return Symbol::questionmarkCircle;
    return Symbol::waveform;
}

static TintedLabel* wrappedLabel(const QFont& font, Tint tint, const QString& name, QWidget* parent)
{
    auto* label = new TintedLabel({}, font, tint, parent);
    label->setObjectName(name);
    label->setWrapping(true);
    return label;
}

namespace {

// The line's own words. A card takes its width from the list and its height from the words at
// that width, so the label's natural sizes, which a selectable label finds by laying out its
// text at several trial widths, are never needed: it asks for one line at any width.
//
// Its height at a width comes from a document of its own, set up as the label sets up the
// document it draws and selects in (same face, wrapping and alignment, no margin): the label
// would otherwise lay its words out several times over for each measure, and a card is measured
// whenever a line lands.
class LineText final : public TintedLabel {
public:
    explicit LineText(QWidget* parent)
        : TintedLabel({}, TextRole::lead(), Tint::ink, parent)
    {
        setObjectName(QStringLiteral("transcript.text"));
        setWrapping(true);
        m_measure.setUndoRedoEnabled(false);
        // The label takes the margin off its document's root frame; a new text gives the
        // document a new root frame, with the document's margin.
        m_measure.setDocumentMargin(0);
    }

    [[nodiscard]] QSize sizeHint() const override { return minimumSizeHint(); }
    [[nodiscard]] QSize minimumSizeHint() const override
    {
        const QMargins margins = contentsMargins();
        return { margins.left() + margins.right(),
            fontMetrics().lineSpacing() + margins.top() + margins.bottom() };
    }
    [[nodiscard]] int heightForWidth(int width) const override
    {
        const QMargins margins = contentsMargins();
        const int inner = std::max(width - 2 * margin() - margins.left() - margins.right(), 0);
        // Each setting lays the whole document out again, so only what changed is set: a new
        // line at the list's width is laid out once.
        if (inner != m_measuredWidth || text() != m_measuredText || font() != m_measuredFont) {
            if (font() != m_measuredFont) {
                m_measure.setDefaultFont(font());
                m_measuredFont = font();
            }
            QTextOption option = m_measure.defaultTextOption();
            if (option.alignment() != alignment() || option.wrapMode() != QTextOption::WordWrap) {
                option.setAlignment(alignment());
                option.setWrapMode(QTextOption::WordWrap);
                m_measure.setDefaultTextOption(option);
            }
            if (inner != m_measuredWidth) {
                m_measure.setTextWidth(inner);
                m_measuredWidth = inner;
            }
            if (text() != m_measuredText) {
                m_measure.setPlainText(text());
                m_measuredText = text();
            }
            m_measuredHeight = qCeil(m_measure.size().height());
        }
        return std::max(
            m_measuredHeight + 2 * margin() + margins.top() + margins.bottom(), minimumHeight());
    }

private:
    mutable QTextDocument m_measure;
    mutable int m_measuredWidth = -1;
    mutable int m_measuredHeight = 0;
    mutable QString m_measuredText;
    mutable QFont m_measuredFont;
};

} // namespace

TranscriptCardView::TranscriptCardView(QWidget* parent)
    : Surface(parent)
    , m_symbol(new QLabel(this))
    , m_label(new TintedLabel({}, TextRole::caption(), Tint::secondary, this))
    , m_echoPill(new StatusPill({}, std::nullopt, this))
    , m_revisionPill(new StatusPill({}, std::nullopt, this))
    , m_correct(new QPushButton(QStringLiteral("Correct"), this))
    , m_text(new LineText(this))
    , m_echoLine(wrappedLabel(
          TextRole::caption(), Tint::secondary, QStringLiteral("transcript.echo"), this))
    , m_date(new TintedLabel({}, TextRole::caption(), Tint::secondary, this))
    , m_earlierRevision(wrappedLabel(
          TextRole::caption(), Tint::orange, QStringLiteral("transcript.earlierRevision"), this))
{
    setObjectName(QStringLiteral("transcript.card"));
    QVBoxLayout* column = contentLayout();
    column->setSpacing(Spacing::transcriptCard);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(Spacing::heading);
    m_symbol->setFixedSize(12, 12);
    header->addWidget(m_symbol);
    header->addSpacing(-5);
    m_label->setObjectName(QStringLiteral("transcript.label"));
    header->addWidget(m_label);
    m_echoPill->setObjectName(QStringLiteral("transcript.echoPill"));
    m_echoPill->setText(QStringLiteral("Echo of call audio (ignored)"));
    header->addWidget(m_echoPill);
    header->addStretch(1);
    m_revisionPill->setObjectName(QStringLiteral("transcript.revision"));
    header->addWidget(m_revisionPill);
    // A text button: plain, blue, in the body face at 12; a real button, so Tab reaches it and
    // Space or Return presses it.
    m_correct->setObjectName(QStringLiteral("transcript.correct"));
    m_correct->setFlat(true);
    m_correct->setAutoDefault(false);
    m_correct->setFocusPolicy(Qt::StrongFocus);
    m_correct->setCursor(Qt::PointingHandCursor);
    m_correct->setFont(TextRole::footnote());
    m_correct->setAccessibleName(QStringLiteral("Correct"));
    m_correct->setAccessibleDescription(QStringLiteral("Opens the correction of this line."));
    header->addWidget(m_correct);
    column->addLayout(header);

    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // A selectable label takes the focus only by click; Tab must reach the words too.
    m_text->setFocusPolicy(Qt::StrongFocus);
    m_text->setCursor(Qt::IBeamCursor);
    column->addWidget(m_text);
    m_echoLine->setText(QStringLiteral("Your microphone picked up the other side. This line is "
                                       "kept in the transcript but is never used as evidence or "
                                       "sent to a model."));
    column->addWidget(m_echoLine);
    m_date->setObjectName(QStringLiteral("transcript.date"));
    column->addWidget(m_date);
    column->addWidget(m_earlierRevision);

    connect(m_correct, &QPushButton::clicked, this, [this] { emit correctRequested(m_sourceID); });
    applyColors();
}

QLabel* TranscriptCardView::lineText() const noexcept
{
    return m_text;
}

void TranscriptCardView::bind(
    const TranscriptCard& card, std::string sourceID, std::int64_t revision)
{
    m_sourceID = std::move(sourceID);
    m_revision = revision;
    m_label->setText(card.label);
    m_echoPill->setVisible(card.echoPill.has_value());
    m_revisionPill->setText(card.revisionPill);
    // A selection belongs to the line it was made in, not to the next line the card shows.
    if (m_text->text() != card.text)
        m_text->setText(card.text);
    m_text->setTint(card.subtleText ? Tint::subtle : Tint::ink, card.textOpacity);
    m_text->setAccessibleName(card.label);
    m_echoLine->setVisible(card.echoLine.has_value());
    m_date->setText(card.date);
    m_earlierRevision->setVisible(card.earlierRevisionLine.has_value());
    if (card.earlierRevisionLine)
        m_earlierRevision->setText(*card.earlierRevisionLine);
    if (card.icon != m_icon) {
        m_icon = card.icon;
        applyColors();
    }
}

void TranscriptCardView::changeEvent(QEvent* event)
{
    Surface::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyColors();
}

void TranscriptCardView::applyColors()
{
    const Palette palette = Palette::of(*this);
    m_symbol->setPixmap(
        SymbolIcon::pixmap(symbolNamed(m_icon), 12, palette.secondary(), devicePixelRatioF()));
    m_echoPill->setTint(Tint::orange);
    m_revisionPill->setTint(Tint::blue);
    tint(*m_correct, Tint::blue);
}

} // namespace norvail

#include "moc_transcript_card_view.cpp"
