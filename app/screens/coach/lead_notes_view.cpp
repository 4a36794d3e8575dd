/*
 * Builds a read-only column of titled sections from one CallNotes value, all at construction.
 * section() adds a titled block to the view's own layout and hands back its inner layout. The
 * Lines helper fills that layout with bulleted lines cut to the limit, then adds a caption
 * counting what was left out. Profile, problem, interest and open questions appear only when they
 * have lines or the interest rule says so. "Can you help?" is always added and shows either a fit
 * verdict with matches and gaps or a short explanatory text.
 */
#include "app/screens/coach/lead_notes_view.h"

#include "app/design/app_type.h"
#include "app/design/metrics.h"
#include "app/design/palette.h"
#include "app/design/plain_text.h"
#include "app/design/scheme_follower.h"
#include "app/design/status_pill.h"
#include "app/design/symbol.h"
#include "app/design/text_label.h"
#include "core/presentation/lead_notes_rules.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace norvail {

namespace {

using leadnotes::Tone;

// Maps the rule layer's tone to a design tint one-for-one; a value outside the enum falls back to
// ink.
Tint toneTint(Tone tone)
{
    switch (tone) {
    case Tone::ink:
        return Tint::ink;
    case Tone::secondary:
        return Tint::secondary;
    case Tone::subtle:
        return Tint::subtle;
    case Tone::blue:
        return Tint::blue;
    case Tone::orange:
        return Tint::orange;
    case Tone::green:
        return Tint::green;
    }
    return Tint::ink;
}

// A bullet's symbol and optional tone; with no tone the bullet is drawn in the subtle tint.
struct Mark {
    Symbol symbol;
    std::optional<Tone> tone;
};

// The lines of one list, cut to the limit, then the count of what was left out.
class Lines {
public:
    Lines(QWidget* owner, std::optional<std::size_t> limit)
        : m_owner(owner)
        , m_limit(limit)
    {
    }

    // Every line of one list gets the same hover help, built from the list's shared refs rather
    // than from quotes for each line.
    void add(QVBoxLayout* into, const std::vector<std::string>& texts,
        const std::vector<SourceRef>& refs, Mark mark) const
    {
        const QString help = qtext(leadnotes::quotesHelp(refs));
        // shownCount applies the limit, while more() gets the full size so the rule can count how
        // many lines were cut.
        const std::size_t shown = leadnotes::shownCount(texts.size(), m_limit);
        for (std::size_t index = 0; index < shown; ++index)
            into->addWidget(bullet(texts[index], help, mark));
        more(into, texts.size());
    }

    // Unlike add(), each fact carries its own refs, so each fact's hover help cites only its own
    // quotes.
    void addFacts(QVBoxLayout* into, const std::vector<CallPlan::Fact>& facts) const
    {
        const std::size_t shown = leadnotes::shownCount(facts.size(), m_limit);
        for (std::size_t index = 0; index < shown; ++index)
            into->addWidget(
                bullet(facts[index].text, qtext(leadnotes::quotesHelp(facts[index].refs)),
                    { Symbol::circleFill, std::nullopt }));
        more(into, facts.size());
    }

private:
    QWidget* bullet(const std::string& text, const QString& help, Mark mark) const
    {
        auto* line = new QWidget(m_owner);
        line->setObjectName(QStringLiteral("notes.line"));
        auto* row = new QHBoxLayout(line);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(Spacing::symbolToText);
        auto* icon = new QLabel(line);
        icon->setObjectName(QStringLiteral("notes.mark.%1").arg(qtext(systemName(mark.symbol))));
        // The filled circle is a 4-pixel dot and the other symbols are 10. The icon column is
        // fixed at 10 wide, so the text lines up whichever symbol is used.
        const int size = mark.symbol == Symbol::circleFill ? 4 : 10;
        const Tint tint = mark.tone ? toneTint(*mark.tone) : Tint::subtle;
        // The lambda captures the icon pointer and the mark values by copy, so it stays valid
        // after bullet returns; the pixmap takes its colour from the palette passed in.
        followScheme(*icon, [icon, mark, size, tint](const Palette& colors) {
            icon->setPixmap(SymbolIcon::pixmap(
                mark.symbol, size, colors.color(tint), icon->devicePixelRatioF()));
        });
        icon->setFixedWidth(10);
        icon->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        auto* label
            = textLabel(qtext(text), TextRole::control(), QPalette::WindowText, WordWrap::on, line);
        // The line's text can be selected and copied with the mouse.
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        row->addWidget(icon, 0, Qt::AlignTop);
        row->addWidget(label, 1);
        // The tooltip sits on the whole line widget, so hovering either the icon or the text shows
        // the quotes.
        setPlainToolTip(*line, help);
        return line;
    }

    void more(QVBoxLayout* into, std::size_t count) const
    {
        // moreLine yields nothing when nothing was cut, and then no caption is added.
        if (const auto text = leadnotes::moreLine(count, m_limit)) {
            auto* label = textLabel(
                qtext(*text), TextRole::caption(), QPalette::WindowText, WordWrap::off, m_owner);
            label->setObjectName(QStringLiteral("notes.more"));
            tint(*label, Tint::subtle);
            into->addWidget(label);
        }
    }

    QWidget* m_owner;
    std::optional<std::size_t> m_limit;
};

} // namespace

// The notes are kept by value, so notes() stays valid after the caller's object is gone.
LeadNotesView::LeadNotesView(
    const CallNotes& notes, bool hasProfile, std::optional<std::size_t> limit, QWidget* parent)
    : QWidget(parent)
    , m_notes(notes)
{
    setObjectName(QStringLiteral("coach.leadNotes"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(Spacing::group);
    // One Lines object serves every section, and each call applies the limit to its own list, so
    // the cap is per list rather than a total.
    const Lines lines(this, limit);

    if (!notes.leadProfile.empty())
        lines.addFacts(section(QStringLiteral("What they do")), notes.leadProfile);

    const CallPlan::Problem& problem = notes.problem;
    // The problem section appears when either list has lines, and each sub-list gets its heading
    // only when it is non-empty.
    if (!problem.confirmed.empty() || !problem.suspected.empty()) {
        QVBoxLayout* block = section(QStringLiteral("Their problem"));
        const auto heading = [&](const QString& text, Tint color) {
            auto* label = textLabel(text, TextRole::caption(QFont::DemiBold), QPalette::WindowText,
                WordWrap::off, this);
            tint(*label, color);
            block->addWidget(label);
        };
        if (!problem.confirmed.empty()) {
            heading(QStringLiteral("Confirmed"), Tint::green);
            // Confirmed and suspected lines both cite the problem's single refs list.
            lines.add(block, problem.confirmed, problem.refs, { Symbol::circleFill, std::nullopt });
        }
        if (!problem.suspected.empty()) {
            heading(QStringLiteral("Suspected \u00B7 not yet confirmed by the lead"), Tint::orange);
            lines.add(block, problem.suspected, problem.refs, { Symbol::circleFill, std::nullopt });
        }
    }

    // The code below dereferences notes.interest, so interestShown must return false whenever
    // interest is absent.
    if (leadnotes::interestShown(notes.interest)) {
        QVBoxLayout* block = section(QStringLiteral("Interest"));
        const leadnotes::Pill pill = leadnotes::interestPill(notes.interest->level);
        auto* statusPill = new StatusPill(qtext(pill.text), toneTint(pill.tone), this);
        statusPill->setObjectName(QStringLiteral("notes.interest"));
        setPlainToolTip(*statusPill, qtext(leadnotes::quotesHelp(notes.interest->refs)));
        block->addWidget(statusPill, 0, Qt::AlignLeft);
        lines.add(block, notes.interest->signals, notes.interest->refs,
            { Symbol::circleFill, std::nullopt });
    }

    // This section is always added. helpContent chooses between the fit verdict and a text, based
    // on the fit and on whether a profile exists.
    QVBoxLayout* help = section(QStringLiteral("Can you help?"));
    const leadnotes::HelpContent content = leadnotes::helpContent(notes.fit, hasProfile);
    if (content == leadnotes::HelpContent::fit) {
        // Only the fit case dereferences notes.fit.
        const CallPlan::Fit& fit = *notes.fit;
        const leadnotes::Pill pill = leadnotes::fitPill(fit.verdict);
        auto* statusPill = new StatusPill(qtext(pill.text), toneTint(pill.tone), this);
        statusPill->setObjectName(QStringLiteral("notes.fit"));
        setPlainToolTip(*statusPill, qtext(leadnotes::quotesHelp(fit.refs)));
        help->addWidget(statusPill, 0, Qt::AlignLeft);
        // Matches get green checkmarks and gaps get orange triangles; the limit caps each list
        // separately.
        lines.add(help, fit.matches, fit.refs, { Symbol::checkmark, Tone::green });
        lines.add(help, fit.gaps, fit.refs, { Symbol::exclamationmarkTriangle, Tone::orange });
    } else {
        auto* text = textLabel(qtext(leadnotes::helpText(content)), TextRole::footnote(),
            QPalette::WindowText, WordWrap::on, this);
        text->setObjectName(QStringLiteral("notes.help"));
        tint(*text, Tint::secondary);
        help->addWidget(text);
    }

    // Open questions have no refs, so their lines get the quote help built from an empty list.
    if (!notes.gaps.empty())
        lines.add(section(QStringLiteral("Open questions")), notes.gaps, {},
            { Symbol::questionmarkCircle, std::nullopt });
}

bool LeadNotesView::hasContent(const CallNotes& notes)
{
    return leadnotes::hasContent(notes);
}

// Sections appear in the order they are created, because each new block is appended to the view's
// column. The cast depends on the constructor having installed a QVBoxLayout before any section is
// made.
QVBoxLayout* LeadNotesView::section(const QString& title)
{
    auto* block = new QWidget(this);
    block->setObjectName(QStringLiteral("notes.section"));
    block->setAccessibleName(title);
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(Spacing::labelToField);
    column->addWidget(textLabel(
        title, TextRole::control(QFont::DemiBold), QPalette::WindowText, WordWrap::off, block));
    static_cast<QVBoxLayout*>(layout())->addWidget(block);
    return column;
}

} // namespace norvail

#include "moc_lead_notes_view.cpp"
