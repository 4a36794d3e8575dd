/*
 * Keeps one checkpoint's row in step with how well the draft record covers that checkpoint. The
 * constructor lays out the mark, title and word, then draws once unconditionally. After that, each
 * model state change redraws only when the coverage differs from the last value drawn, while a
 * palette change always redraws so the mark's colour follows the new palette. The mark's symbol
 * name and colour are stored so they can be read back alongside the coverage.
 */
#include "app/screens/coach/coverage_row.h"

#include "app/design/app_type.h"
#include "app/design/metrics.h"
#include "app/design/palette.h"
#include "app/design/plain_text.h"
#include "app/design/symbol.h"
#include "app/design/text_label.h"
#include "app/model/app_model.h"
#include "core/json/json_coding.h"
#include "core/presentation/record_view_rules.h"
#include "core/record/display_labels.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>

namespace norvail {

namespace {

// Maps the presentation rule's mark to a symbol; dotted, and any value outside the three cases,
// falls through to the dotted circle.
Symbol markSymbol(recordview::CoverageMark mark)
{
    switch (mark) {
    case recordview::CoverageMark::checkFilled:
        return Symbol::checkmarkCircleFill;
    case recordview::CoverageMark::exclamation:
        return Symbol::exclamationmarkCircle;
    case recordview::CoverageMark::dotted:
        break;
    }
    return Symbol::circleDotted;
}

} // namespace

CoverageRow::CoverageRow(AppModel& model, Checkpoint checkpoint, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_checkpoint(checkpoint)
    , m_mark(new QLabel(this))
    , m_title(textLabel(qtext(displayTitle(checkpoint)), TextRole::footnote(), QPalette::WindowText,
          WordWrap::off, this))
    , m_word(textLabel({}, TextRole::badge(), QPalette::WindowText, WordWrap::off, this))
{
    // The object name carries the checkpoint's raw value, so each row can be told apart by name as
    // "coverage.<raw value>".
    setObjectName(QStringLiteral("coverage.%1").arg(qtext(rawValue(checkpoint))));
    m_word->setObjectName(QStringLiteral("coverage.word"));
    // The mark gets no name of its own; the row's accessible name, set in refresh, speaks for the
    // whole row.
    m_mark->setAccessibleName({});
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(m_mark);
    row->addWidget(m_title);
    row->addStretch();
    row->addWidget(m_word);
    connect(&model, &AppModel::stateChanged, this, [this] { refresh(); });
    // Forced, because m_coverage starts as missing and a missing draft would otherwise be skipped,
    // leaving the mark and word empty.
    refresh(Redraw::always);
}

QString CoverageRow::word() const
{
    return m_word->text();
}

void CoverageRow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Colours come from the palette, so a palette change redraws even when the coverage is
    // unchanged.
    if (event->type() == QEvent::PaletteChange)
        refresh(Redraw::always);
}

void CoverageRow::refresh(Redraw redraw)
{
    const Coverage coverage = m_model.derived().draftCoverage(m_checkpoint);
    if (coverage == m_coverage && redraw == Redraw::ifChanged)
        return;
    m_coverage = coverage;
    const Palette palette = Palette::of(*this);
    const recordview::CoverageMark mark = recordview::coverageMark(coverage);
    const Symbol symbol = markSymbol(mark);
    m_markName = qtext(systemName(symbol));
    // Only a filled check is green; the exclamation and dotted marks share the secondary colour.
    m_markColor
        = mark == recordview::CoverageMark::checkFilled ? palette.green() : palette.secondary();
    // The mark is drawn at size 14 at the widget's device pixel ratio, so it stays sharp on
    // high-density screens.
    m_mark->setPixmap(SymbolIcon::pixmap(symbol, 14, m_markColor, devicePixelRatioF()));
    const QString word = qtext(recordview::coverageWord(coverage));
    setTextIfChanged(*m_word, word);
    tint(*m_word, Tint::secondary);
    // One spoken element for the row, e.g. "<title>, <word>".
    setAccessibleName(QStringLiteral("%1, %2").arg(m_title->text(), word));
}

} // namespace norvail

#include "moc_coverage_row.cpp"
