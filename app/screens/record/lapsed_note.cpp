/*
 * Shows an orange triangle and a lapse text while it holds a mark, and hides itself otherwise; the
 * help text is set once as its tooltip. setMark is the only call that changes what is shown. The
 * icon pixmap is redrawn whenever the palette changes.
 */
#include "app/screens/record/lapsed_note.h"

#include "app/design/app_type.h"
#include "app/design/metrics.h"
#include "app/design/palette.h"
#include "app/design/symbol.h"
#include "app/design/tinted_label.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QTextDocument>

namespace norvail {

LapsedNote::LapsedNote(QWidget* parent)
    : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(Spacing::snug);
    m_icon = new QLabel(this);
    m_text = new TintedLabel({}, TextRole::caption(), Tint::orange, this);
    row->addWidget(m_icon);
    row->addWidget(m_text);
    row->addStretch();
    // Tooltips read markup, so the help goes in as escaped plain text.
    setToolTip(Qt::convertFromPlainText(
        QString::fromUtf8(lapseNoteHelp.data(), static_cast<qsizetype>(lapseNoteHelp.size()))));
    refreshIcon();
    hide();
}

void LapsedNote::setMark(std::optional<LapseMark> mark)
{
    // Visibility is compared as well as the mark, so an outside show or hide is corrected even
    // when the mark is unchanged.
    if (mark == m_mark && (isHidden() == !mark))
        return;
    m_mark = mark;
    // Without a mark the label keeps its old text, but text() returns an empty string.
    if (mark) {
        const std::string_view text = lapseNoteText(*mark);
        m_text->setText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    }
    setVisible(mark.has_value());
}

QString LapsedNote::text() const
{
    return m_mark ? m_text->text() : QString();
}

void LapsedNote::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        refreshIcon();
}

void LapsedNote::refreshIcon()
{
    // Drawn at the widget's device pixel ratio so the triangle stays sharp on high-density
    // screens.
    m_icon->setPixmap(SymbolIcon::pixmap(
        Symbol::exclamationmarkTriangle, 11, Palette::of(*this).orange(), devicePixelRatioF()));
}

} // namespace norvail

#include "moc_lapsed_note.cpp"
