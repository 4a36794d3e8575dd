/*
 * Builds a fixed-size window that shows sample widgets in three columns. Each static helper builds
 * one card or row, parented to the widget it is given. makeDesignGallery places them in left,
 * middle and right layouts installed on the window, so the returned pointer owns the whole widget
 * tree. Nothing sets colours here: every widget takes its palette from the window, so one gallery
 * can be drawn under any applied scheme. GallerySymbol is the one piece that redraws itself when
 * that palette changes.
 */
#include "tests/app/support/design_gallery.h"

#include "app/design/app_type.h"
#include "app/design/appearance.h"
#include "app/design/disclosure.h"
#include "app/design/elided_text.h"
#include "app/design/empty_surface.h"
#include "app/design/eyebrow.h"
#include "app/design/labeled_field.h"
#include "app/design/norvail_style.h"
#include "app/design/page_heading.h"
#include "app/design/palette.h"
#include "app/design/segmented_picker.h"
#include "app/design/status_pill.h"
#include "app/design/surface.h"
#include "app/design/symbol.h"
#include "app/design/text_label.h"
#include "app/design/workspace_page.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace norvail {

// The length is passed explicitly because a string_view need not end in a null character, so
// reading up to a terminator could overrun it.
static QString qt(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A label holding one symbol image, redrawn in the ink of the current scheme.
class GallerySymbol final : public QLabel {
public:
    // The fixed square size keeps the layout from stretching the label around its pixmap. Drawing
    // once here means the symbol shows before any palette change arrives.
    GallerySymbol(Symbol symbol, int size, QWidget* parent)
        : QLabel(parent)
        , m_symbol(symbol)
        , m_size(size)
    {
        setFixedSize(size, size);
        refresh();
    }

protected:
    // A scheme switch reaches the label as a PaletteChange. The pixmap is then redrawn in the new
    // ink, and the base class still gets the event for its own handling.
    void changeEvent(QEvent* event) override
    {
        if (event->type() == QEvent::PaletteChange)
            refresh();
        QLabel::changeEvent(event);
    }

private:
    // The pixmap is rendered at the widget's device pixel ratio so it stays sharp on high-density
    // screens. Its colour is the ink of the palette currently on this label.
    void refresh()
    {
        setPixmap(
            SymbolIcon::pixmap(m_symbol, m_size, Palette::of(*this).ink(), devicePixelRatioF()));
    }

    // The symbol and size are kept only so that refresh can redraw the same image in another ink.
    Symbol m_symbol;
    int m_size;
};

// Builds one row per workspace page, each with its symbol and title. Advanced pages are indented
// 12 pixels so they read as nested under the others.
static QWidget* pageList(QWidget* parent)
{
    auto* card = new Surface(parent);
    card->contentLayout()->setSpacing(8);
    card->contentLayout()->addWidget(new Eyebrow(QStringLiteral("Workspace"), card));
    for (const WorkspacePage page : allWorkspacePages()) {
        auto* row = new QWidget(card);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(isAdvanced(page) ? 12 : 0, 0, 0, 0);
        line->setSpacing(8);
        line->addWidget(new GallerySymbol(symbol(page), 18, row));
        // Word wrap is off so every page title stays on one line.
        line->addWidget(textLabel(qt(title(page)), AppType::body(14, QFont::Medium),
            QPalette::WindowText, WordWrap::off, row));
        line->addStretch();
        card->contentLayout()->addWidget(row);
    }
    return card;
}

// Lays out every symbol in a grid seven columns wide, filled row by row.
static QWidget* symbolGrid(QWidget* parent)
{
    auto* card = new Surface(parent);
    card->contentLayout()->addWidget(new Eyebrow(QStringLiteral("Symbols"), card));
    card->contentLayout()->addSpacing(10);
    auto* grid = new QGridLayout;
    grid->setSpacing(10);
    int index = 0;
    for (const Symbol symbol : allSymbols()) {
        // Row is index / 7 and column is index % 7. For example, index 9 goes to row 1, column 2.
        grid->addWidget(new GallerySymbol(symbol, 18, card), index / 7, index % 7);
        ++index;
    }
    // The grid was made without a parent. Adding it to the card's layout is what attaches it to
    // the widget tree.
    card->contentLayout()->addLayout(grid);
    return card;
}

// Shows the primary and secondary kinds both enabled and disabled, plain only enabled, and one
// secondary button that carries a symbol icon.
static QWidget* buttons(QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(10);
    const struct {
        const char* text;
        ButtonKind kind;
        bool enabled;
    } samples[] = {
        { "Start call", ButtonKind::primary, true },
        { "Start call", ButtonKind::primary, false },
        { "Export brief", ButtonKind::secondary, true },
        { "Export brief", ButtonKind::secondary, false },
        { "Dismiss", ButtonKind::plain, true },
    };
    for (const auto& sample : samples) {
        auto* button = new QPushButton(QString::fromUtf8(sample.text), row);
        setButtonKind(*button, sample.kind);
        button->setEnabled(sample.enabled);
        line->addWidget(button);
    }
    auto* withSymbol = new QPushButton(QStringLiteral("Float coach"), row);
    setButtonKind(*withSymbol, ButtonKind::secondary);
    // The icon is drawn once, with the ink of the row's palette at build time.
    withSymbol->setIcon(
        SymbolIcon::icon(Symbol::rectangleOnRectangle, 16, Palette::of(*row).ink()));
    withSymbol->setIconSize(QSize(16, 16));
    line->addWidget(withSymbol);
    line->addStretch();
    return row;
}

static QWidget* pills(QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    // The first pill has no tint (nullopt), so the untinted look sits beside the three tinted
    // ones.
    line->addWidget(new StatusPill(QStringLiteral("Not started"), std::nullopt, row));
    line->addWidget(new StatusPill(QStringLiteral("Listening"), Tint::blue, row));
    line->addWidget(new StatusPill(QStringLiteral("Needs review"), Tint::orange, row));
    line->addWidget(new StatusPill(QStringLiteral("Confirmed"), Tint::green, row));
    line->addStretch();
    return row;
}

// Each sample line appears twice, first in the heading face and then in the body face. The last
// two labels show the medium and semibold body weights.
static QWidget* sampleLines(QWidget* parent)
{
    auto* card = new Surface(parent);
    card->contentLayout()->setSpacing(6);
    card->contentLayout()->addWidget(new Eyebrow(QStringLiteral("Both faces"), card));
    const QString lines[] = {
        QStringLiteral("Who signs off on the pilot, and by when?"),
        QString::fromUtf8("Ai là người phê duyệt thử nghiệm, và khi nào?"),
        QString::fromUtf8("Kto zatwierdza pilotaż i do kiedy? Zażółć gęślą jaźń."),
    };
    for (const QString& line : lines)
        card->contentLayout()->addWidget(
            textLabel(line, AppType::heading(20), QPalette::WindowText, WordWrap::on, card));
    for (const QString& line : lines)
        card->contentLayout()->addWidget(
            textLabel(line, AppType::body(), QPalette::WindowText, WordWrap::on, card));
    card->contentLayout()->addWidget(textLabel(QString::fromUtf8("Medium: Nhận xét của khách hàng"),
        AppType::body(14, QFont::Medium), QPalette::WindowText, WordWrap::on, card));
    card->contentLayout()->addWidget(textLabel(QString::fromUtf8("SemiBold: Następne kroki"),
        AppType::body(14, QFont::DemiBold), QPalette::WindowText, WordWrap::on, card));
    return card;
}

static QWidget* controls(QWidget* parent)
{
    auto* card = new Surface(parent);
    auto* content = card->contentLayout();
    content->setSpacing(14);
    content->addWidget(new Eyebrow(QStringLiteral("next steps"), card));
    content->addWidget(pills(card));
    content->addWidget(buttons(card));

    auto* picker = new SegmentedPicker(card);
    // Each segment's value is the enum's integer value. That is why setCurrent with
    // Appearance::dark selects the dark segment.
    for (const Appearance appearance : allAppearances())
        picker->addSegment(qt(title(appearance)), static_cast<int>(appearance));
    picker->setCurrent(static_cast<int>(Appearance::dark));
    auto* menu = new QComboBox(card);
    menu->addItems({ QStringLiteral("English"), QStringLiteral("Spanish") });
    auto* pickers = new QHBoxLayout;
    pickers->setSpacing(12);
    pickers->addWidget(picker);
    pickers->addWidget(menu);
    pickers->addStretch();
    content->addLayout(pickers);

    auto* fields = new QHBoxLayout;
    fields->setSpacing(16);
    // One field is left empty and one is given a long text, so both states show side by side.
    auto* empty = new LabeledField(QStringLiteral("Decision owner"), card);
    auto* filled = new LabeledField(QStringLiteral("Success criteria"), card);
    filled->setText(
        QStringLiteral("Fewer missed follow-ups within the first month, measured by the "
                       "team lead against last quarter's pipeline review."));
    fields->addWidget(empty);
    fields->addWidget(filled);
    content->addLayout(fields);

    // The text is long enough to overflow, and the 3 passed last is the limit the widget gets, so
    // the elided ending is visible.
    auto* elided = new ElidedText(QStringLiteral("We lose about two hours a day copying notes from "
                                                 "calls into the CRM, and the summaries are often "
                                                 "wrong, so the team stopped trusting them. The "
                                                 "head of sales wants a pilot before the next "
                                                 "quarter and a clear answer on data residency "
                                                 "before anyone signs."),
        3, card);
    elided->setForegroundRole(secondaryStyleRole);
    content->addWidget(elided);

    auto* disclosure = new Disclosure(QStringLiteral("Advanced"), card);
    // The content label is made with no parent and handed to setContent. Expanding the disclosure
    // makes that content visible in the gallery.
    disclosure->setContent(textLabel(QStringLiteral("Transcript, record and stage decision."),
        AppType::body(), secondaryStyleRole, WordWrap::on, nullptr));
    disclosure->setExpanded(true);
    content->addWidget(disclosure);
    return card;
}

// Assembles the three columns into one window of galleryWindowSize.
std::unique_ptr<QWidget> makeDesignGallery()
{
    auto window = std::make_unique<QWidget>();
    // Child widgets inherit this font unless they set their own.
    window->setFont(AppType::body());
    // Without an auto-filled background the window would not paint its palette's window colour
    // behind the cards.
    window->setAutoFillBackground(true);
    window->setFixedSize(galleryWindowSize);

    auto* columns = new QHBoxLayout(window.get());
    columns->setContentsMargins(28, 28, 28, 28);
    columns->setSpacing(20);

    auto* left = new QVBoxLayout;
    left->setSpacing(20);
    left->addWidget(pageList(window.get()));
    left->addWidget(symbolGrid(window.get()));
    // The trailing stretch in each column pushes the cards to the top instead of spreading them
    // apart.
    left->addStretch();

    auto* middle = new QVBoxLayout;
    middle->setSpacing(20);
    middle->addWidget(
        new PageHeading(QStringLiteral("Live call"), QStringLiteral("Discovery with Acme"),
            QStringLiteral(
                "Ask one question at a time. Every claim in the record cites what the lead said, "
                "word for word."),
            window.get()));
    middle->addWidget(controls(window.get()));
    middle->addStretch();

    auto* right = new QVBoxLayout;
    right->setSpacing(20);
    right->addWidget(sampleLines(window.get()));
    right->addWidget(new EmptySurface(QStringLiteral("No call notes yet"),
        QStringLiteral("Notes appear here after the call ends."), window.get()));
    right->addStretch();

    // Stretch factors 3, 5 and 4 split the spare width. The middle column, which holds the widest
    // controls, gets five twelfths of it.
    columns->addLayout(left, 3);
    columns->addLayout(middle, 5);
    columns->addLayout(right, 4);
    return window;
}

} // namespace norvail
