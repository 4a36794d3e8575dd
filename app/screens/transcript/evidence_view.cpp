#include "app/screens/transcript/evidence_view.h"

#include "app/controllers/async.h"
#include "app/design/app_type.h"
#include "app/design/empty_surface.h"
#include "app/design/norvail_style.h"
#include "app/design/page_heading.h"
#include "app/design/palette.h"
#include "app/design/symbol.h"
#include "app/design/text_label.h"
#include "app/model/app_model.h"
#include "app/screens/transcript/transcript_model.h"
#include "core/text/text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace norvail {

namespace {

constexpr int cardSpacing = 18;
constexpr int cardPadding = 24;
constexpr int partSpacing = 15;
constexpr int pillHeight = 22;

Symbol symbolNamed(const QString& name)
{
    if (name == QLatin1String("person.fill"))
        return Symbol::personFill;
    if (name == QLatin1String("person.2.fill"))
        return Symbol::person2Fill;
    if (name == QLatin1String("questionmark.circle"))
        return Symbol::questionmarkCircle;
    return Symbol::waveform;
}

int wrappedHeight(const QFont& font, const QString& text, int width)
{
    return QFontMetrics(font)
        .boundingRect(QRect(0, 0, std::max(width, 1), 100000), Qt::TextWordWrap, text)
        .height();
}

// The vertical parts of a card below its header, as drawn and as measured.
struct CardParts {
    QFont text = AppType::body(15);
    QFont small = AppType::body(11);
};

int cardHeight(const TranscriptCard& card, int width)
{
    const CardParts fonts;
    const int inner = width - 2 * cardPadding;
    int height = cardPadding + pillHeight;
    height += partSpacing + wrappedHeight(fonts.text, card.text, inner);
    if (card.echoLine)
        height += partSpacing + wrappedHeight(fonts.small, *card.echoLine, inner);
    height += partSpacing + QFontMetrics(fonts.small).height();
    if (card.earlierRevisionLine)
        height += partSpacing + wrappedHeight(fonts.small, *card.earlierRevisionLine, inner);
    return height + cardPadding;
}

// A capsule with `text` in `color` over the same colour at 10 %, its right edge at `right`.
int drawPill(QPainter& painter, const QString& text, const QColor& color, int right, int top)
{
    const QFont font = AppType::body(11, QFont::Medium);
    const int width = QFontMetrics(font).horizontalAdvance(text) + 20;
    const QRect rect(right - width, top, width, pillHeight);
    QColor fill = color;
    fill.setAlphaF(0.1f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(rect, pillHeight / 2.0, pillHeight / 2.0);
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(rect, Qt::AlignCenter, text);
    return rect.left();
}

} // namespace

QRect TranscriptCardDelegate::correctRect(const QRect& rect)
{
    const QFont font = AppType::body(12);
    const int width = QFontMetrics(font).horizontalAdvance(QStringLiteral("Correct")) + 8;
    const QRect card = rect.adjusted(0, 0, 0, -cardSpacing);
    return QRect(card.right() - cardPadding - width, card.top() + cardPadding, width, pillHeight);
}

void TranscriptCardDelegate::paint(
    QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto card = index.data(TranscriptModel::cardRole).value<TranscriptCard>();
    const Palette colors
        = option.widget ? Palette::of(*option.widget) : Palette(ColorScheme::light);
    const CardParts fonts;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect rect = option.rect.adjusted(0, 0, 0, -cardSpacing);
    QPainterPath outline;
    outline.addRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), 22, 22);
    painter->fillPath(outline, colors.card());
    painter->setPen(QPen(colors.border(), 1));
    painter->drawPath(outline);

    const int left = rect.left() + cardPadding;
    const int inner = rect.width() - 2 * cardPadding;
    int top = rect.top() + cardPadding;

    // Header: icon and label at the left; echo pill, revision pill and "Correct" at the right.
    const QPixmap icon = SymbolIcon::pixmap(
        symbolNamed(card.icon), 12, colors.secondary(), painter->device()->devicePixelRatioF());
    painter->drawPixmap(left, top + (pillHeight - 12) / 2, icon);
    painter->setFont(fonts.small);
    painter->setPen(colors.secondary());
    painter->drawText(QRect(left + 17, top, inner / 2, pillHeight), Qt::AlignVCenter, card.label);
    const QRect correct = correctRect(option.rect);
    painter->setFont(AppType::body(12));
    painter->setPen(colors.blue());
    painter->drawText(correct, Qt::AlignCenter, QStringLiteral("Correct"));
    drawPill(*painter, card.revisionPill, colors.blue(), correct.left() - 10, top);
    if (card.echoPill) {
        const QFont labelFont = fonts.small;
        const int labelEnd = left + 17 + QFontMetrics(labelFont).horizontalAdvance(card.label) + 10;
        const int pillWidth
            = QFontMetrics(AppType::body(11, QFont::Medium)).horizontalAdvance(*card.echoPill) + 20;
        drawPill(*painter, *card.echoPill, colors.orange(), labelEnd + pillWidth, top);
    }
    top += pillHeight + partSpacing;

    QColor textColor = card.subtleText ? colors.subtle() : colors.ink();
    textColor.setAlphaF(static_cast<float>(card.textOpacity));
    painter->setFont(fonts.text);
    painter->setPen(textColor);
    const int textHeight = wrappedHeight(fonts.text, card.text, inner);
    painter->drawText(QRect(left, top, inner, textHeight), Qt::TextWordWrap, card.text);
    top += textHeight + partSpacing;

    painter->setFont(fonts.small);
    if (card.echoLine) {
        painter->setPen(colors.secondary());
        const int height = wrappedHeight(fonts.small, *card.echoLine, inner);
        painter->drawText(QRect(left, top, inner, height), Qt::TextWordWrap, *card.echoLine);
        top += height + partSpacing;
    }
    painter->setPen(colors.secondary());
    const int dateHeight = QFontMetrics(fonts.small).height();
    painter->drawText(QRect(left, top, inner, dateHeight), Qt::AlignLeft, card.date);
    top += dateHeight + partSpacing;
    if (card.earlierRevisionLine) {
        painter->setPen(colors.orange());
        const int height = wrappedHeight(fonts.small, *card.earlierRevisionLine, inner);
        painter->drawText(
            QRect(left, top, inner, height), Qt::TextWordWrap, *card.earlierRevisionLine);
    }
    painter->restore();
}

QSize TranscriptCardDelegate::sizeHint(
    const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto card = index.data(TranscriptModel::cardRole).value<TranscriptCard>();
    const int width = option.widget ? option.widget->width() : option.rect.width();
    return { width, cardHeight(card, std::max(width, 200)) + cardSpacing };
}

bool TranscriptCardDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
    const QStyleOptionViewItem& option, const QModelIndex& index)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton
            && correctRect(option.rect).contains(mouse->position().toPoint())) {
            Q_EMIT correctRequested(index);
            return true;
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

SourceCorrectionView::SourceCorrectionView(AppModel& model, Source source, QWidget* parent)
    : QDialog(parent)
    , m_model(model)
    , m_source(std::move(source))
    , m_opportunityID(model.state()->id)
{
    setObjectName(QStringLiteral("sheet.correction"));
    setWindowTitle(QStringLiteral("Correct the source"));
    setWindowModality(Qt::WindowModal);
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedWidth(540);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(32, 32, 32, 32);
    column->setSpacing(20);
    column->addWidget(textLabel(QStringLiteral("Correct the source."), AppType::heading(32),
        QPalette::WindowText, WordWrap::on, this));
    column->addWidget(textLabel(QStringLiteral("The earlier revision stays in history. Dependent "
                                               "advice and current stage support will be "
                                               "reassessed immediately."),
        AppType::body(13), secondaryStyleRole, WordWrap::on, this));
    m_text = new QPlainTextEdit(this);
    m_text->setObjectName(QStringLiteral("correction.text"));
    m_text->setFont(AppType::body(15));
    m_text->setFixedHeight(180);
    m_text->setPlainText(QString::fromStdString(m_source.text));
    column->addWidget(m_text);
    auto* buttons = new QHBoxLayout;
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("correction.cancel"));
    cancel->setAutoDefault(false);
    m_save = new QPushButton(QStringLiteral("Save correction"), this);
    m_save->setObjectName(QStringLiteral("correction.save"));
    m_save->setAutoDefault(false);
    setButtonKind(*m_save, ButtonKind::primary);
    buttons->addWidget(cancel);
    buttons->addStretch();
    buttons->addWidget(m_save);
    column->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_save, &QPushButton::clicked, this, &SourceCorrectionView::save);
    connect(m_text, &QPlainTextEdit::textChanged, this, &SourceCorrectionView::refresh);
    refresh();
}

void SourceCorrectionView::refresh()
{
    m_save->setEnabled(!m_saving && !isBlank(m_text->toPlainText().toStdString()));
}

void SourceCorrectionView::save()
{
    if (m_saving)
        return;
    // The same source id and revision may stand in another opportunity (a restored copy, a
    // fresh demo), so the opportunity must be the one the sheet was opened on.
    const std::vector<Source>& latest = m_model.derived().latestSources();
    const auto current = std::find_if(latest.begin(), latest.end(),
        [this](const Source& candidate) { return candidate.id == m_source.id; });
    if (m_model.state()->id != m_opportunityID || current == latest.end()
        || current->revision != m_source.revision) {
        m_model.setError(std::string(staleText));
        close();
        return;
    }
    m_saving = true;
    refresh();
    launch([](QPointer<SourceCorrectionView> sheet, AppModel* model, Source source,
               std::string text) -> QCoro::Task<> {
        auto sending = model->send(
            commands::CorrectSourceAtRevision { source.id, source.revision, std::move(text) });
        const bool applied = co_await sending;
        if (applied) {
            auto refreshing = model->refreshCue(std::nullopt, /*force=*/false);
            co_await refreshing;
        }
        if (!sheet)
            co_return;
        sheet->m_saving = false;
        if (applied)
            sheet->accept();
        else
            sheet->refresh();
    }(this, &m_model, m_source, m_text->toPlainText().toStdString()));
}

EvidenceView::EvidenceView(AppModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("screen.transcript"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(26);
    column->addWidget(new PageHeading(QStringLiteral("Transcript · what was actually said"),
        QStringLiteral("Keep the source close."),
        QStringLiteral("Original wording stays available. A correction withdraws advice that "
                       "depends on the earlier version."),
        this));
    m_empty = new EmptySurface(QStringLiteral("No sources yet."),
        QStringLiteral("Play the fictional call, import a brief, or add a finalized note."), this);
    m_empty->setObjectName(QStringLiteral("transcript.empty"));
    column->addWidget(m_empty);

    m_transcript = new TranscriptModel(this);
    m_list = new QListView(this);
    m_list->setObjectName(QStringLiteral("transcript.list"));
    m_list->setModel(m_transcript);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setUniformItemSizes(false);
    m_list->setResizeMode(QListView::Adjust);
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setMinimumHeight(480);
    auto* delegate = new TranscriptCardDelegate(m_list);
    m_list->setItemDelegate(delegate);
    column->addWidget(m_list, 1);
    connect(delegate, &TranscriptCardDelegate::correctRequested, this,
        [this](const QModelIndex& index) { correct(index.row()); });
    connect(&m_model, &AppModel::stateChanged, this, &EvidenceView::refresh);
    refresh();
}

void EvidenceView::refresh()
{
    m_transcript->update(m_model.derived().latestSources());
    const bool empty = m_transcript->rowCount() == 0;
    m_empty->setVisible(empty);
    m_list->setVisible(!empty);
}

void EvidenceView::correct(int row)
{
    if (m_editing || row < 0 || row >= m_transcript->rowCount())
        return;
    m_editing = new SourceCorrectionView(
        m_model, m_transcript->sources()[static_cast<std::size_t>(row)], this);
    m_editing->open();
}

} // namespace norvail
