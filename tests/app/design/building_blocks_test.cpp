/*
 * Tests the design building blocks: buttons, fields, pills, cards, labels, elided text, pickers,
 * disclosures and the page canvas. Most tests render a block and compare its pixels. blended works
 * out the expected colour of a translucent layer, near and describe compare colours and report
 * them, windowAround shows a block in a window with a filled background, and pixelOf reads a pixel
 * back from the grabbed window. init returns to the light scheme before each test. Tests that take
 * a scheme apply it with applyScheme and also build a Palette of the same scheme to compute the
 * expected colours.
 */
#include "tests/app/design/design_tests.h"

#include "app/design/app_type.h"
#include "app/design/disclosure.h"
#include "app/design/elided_text.h"
#include "app/design/empty_surface.h"
#include "app/design/eyebrow.h"
#include "app/design/hairline.h"
#include "app/design/labeled_field.h"
#include "app/design/menu_button.h"
#include "app/design/metrics.h"
#include "app/design/norvail_style.h"
#include "app/design/page_canvas.h"
#include "app/design/page_heading.h"
#include "app/design/palette.h"
#include "app/design/segmented_picker.h"
#include "app/design/status_pill.h"
#include "app/design/surface.h"
#include "app/design/symbol_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>
#include <cmath>

using namespace norvail;

// Registers ButtonKind with the meta-type system so it can be a QTest data column and be fetched.
Q_DECLARE_METATYPE(norvail::ButtonKind)

// The colour of `top` at `opacity` over `bottom`, per channel.
static QRgb blended(QColor top, QColor bottom, double opacity)
{
    // Source-over compositing per channel, ignoring both colours' alpha. For example, a top
    // channel of 0 over 255 at opacity 0.35 gives qRound(0.65 × 255) = qRound(165.75) = 166.
    const auto mix = [&](int a, int b) { return qRound(opacity * a + (1 - opacity) * b); };
    return qRgb(mix(top.red(), bottom.red()), mix(top.green(), bottom.green()),
        mix(top.blue(), bottom.blue()));
}

// Each of red, green and blue must be within the tolerance; alpha is not compared. The default of
// 1 absorbs the rounding in blended.
static bool near(QRgb actual, QRgb expected, int tolerance = 1)
{
    return qAbs(qRed(actual) - qRed(expected)) <= tolerance
        && qAbs(qGreen(actual) - qGreen(expected)) <= tolerance
        && qAbs(qBlue(actual) - qBlue(expected)) <= tolerance;
}

static QString describe(QRgb actual, QRgb expected)
{
    return QStringLiteral("got %1, expected %2")
        .arg(QColor(actual).name(), QColor(expected).name());
}

// A window in the window background holding `child`, shown and laid out.
static std::unique_ptr<QWidget> windowAround(QWidget* child, QSize size = { 400, 200 })
{
    // With autoFillBackground the window paints its palette's window colour, so any pixel the
    // child leaves unpainted shows that colour.
    auto window = std::make_unique<QWidget>();
    window->setAutoFillBackground(true);
    auto* layout = new QHBoxLayout(window.get());
    layout->setContentsMargins(20, 20, 20, 20);
    // The alignment keeps the child at its size hint instead of stretching it, with its top-left
    // 20 pixels in from the window's corner.
    layout->addWidget(child, 0, Qt::AlignLeft | Qt::AlignTop);
    // The layout parents the child to the window, so the returned pointer owns the child and
    // deletes it with the window.
    window->resize(size);
    window->show();
    return window;
}

// The colour at `point` of `widget` as drawn inside its window.
static QRgb pixelOf(QWidget& window, const QWidget& widget, QPoint point)
{
    // The whole window is grabbed on each call, so the child is rendered with its real background
    // under its translucent parts. The point is mapped from the widget's coordinates to the
    // window's.
    const QImage image = window.grab().toImage();
    return image.pixel(widget.mapTo(&window, point));
}

void BuildingBlocksTest::init()
{
    // Some tests switch to the dark scheme, so each test starts again from light.
    applyScheme(ColorScheme::light);
}

void BuildingBlocksTest::eyebrowUpperCasesWithFullMapping_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<qreal>("tracking");
    QTest::newRow("plain words") << QStringLiteral("next steps") << QStringLiteral("NEXT STEPS")
                                 << 1.2;
    // "ß" becomes two letters, so the shown text is longer than the source; this checks full case
    // mapping, not a letter-by-letter mapping.
    QTest::newRow("sharp s expands")
        << QString::fromUtf8("straße") << QStringLiteral("STRASSE") << 1.2;
    QTest::newRow("accents stay") << QString::fromUtf8("próximos pasos")
                                  << QString::fromUtf8("PRÓXIMOS PASOS") << 1.2;
    QTest::newRow("already capitals")
        << QStringLiteral("OPPORTUNITY") << QStringLiteral("OPPORTUNITY") << 1.2;
    // An empty source stays empty and still gets the eyebrow font.
    QTest::newRow("empty") << QString() << QString() << 1.2;
    // Tracking would pull joined Arabic letters apart; Hebrew letters do not join.
    QTest::newRow("arabic joins") << QString::fromUtf8("شركة النور")
                                  << QString::fromUtf8("شركة النور") << 0.0;
    QTest::newRow("hebrew") << QString::fromUtf8("ניהול") << QString::fromUtf8("ניהול") << 1.2;
}

void BuildingBlocksTest::eyebrowUpperCasesWithFullMapping()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QFETCH(qreal, tracking);
    Eyebrow eyebrow(text);
    QCOMPARE(eyebrow.text(), shown);
    QCOMPARE(eyebrow.sourceText(), text);
    QCOMPARE(eyebrow.textFormat(), Qt::PlainText);
    QCOMPARE(eyebrow.font().pixelSize(), 11);
    QCOMPARE(eyebrow.font().weight(), QFont::DemiBold);
    // Qt keeps letter spacing in 64ths of a pixel.
    QVERIFY(qAbs(eyebrow.font().letterSpacing() - tracking) <= 1.0 / 64);
}

void BuildingBlocksTest::disabledButtonsDimFillAndText_data()
{
    QTest::addColumn<ButtonKind>("kind");
    QTest::addColumn<bool>("dark");
    QTest::addColumn<bool>("enabled");
    // Four rows per scheme, eight rows in all.
    for (const bool dark : { false, true }) {
        const char* scheme = dark ? "dark" : "light";
        QTest::addRow("primary enabled, %s", scheme) << ButtonKind::primary << dark << true;
        QTest::addRow("primary disabled, %s", scheme) << ButtonKind::primary << dark << false;
        QTest::addRow("secondary enabled, %s", scheme) << ButtonKind::secondary << dark << true;
        QTest::addRow("secondary disabled, %s", scheme) << ButtonKind::secondary << dark << false;
    }
}

void BuildingBlocksTest::disabledButtonsDimFillAndText()
{
    QFETCH(ButtonKind, kind);
    QFETCH(bool, dark);
    QFETCH(bool, enabled);
    applyScheme(dark ? ColorScheme::dark : ColorScheme::light);
    const Palette colors(dark ? ColorScheme::dark : ColorScheme::light);
    // The button is created with new because windowAround's layout takes ownership of it.
    auto* button = new QPushButton(QStringLiteral("Start call"));
    setButtonKind(*button, kind);
    button->setEnabled(enabled);
    const auto window = windowAround(button);
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));

    const bool primary = kind == ButtonKind::primary;
    const QColor fill = primary ? colors.ink() : colors.strip();
    // Disabled buttons are expected at 0.35 opacity for primary and 0.4 for secondary; enabled
    // ones at full opacity, where blended returns the fill itself.
    const double opacity = enabled ? 1.0 : (primary ? 0.35 : 0.4);
    // Inside the left padding, clear of the rounded corners and of the text.
    const QRgb fillPixel = pixelOf(*window, *button, QPoint(6, button->height() / 2));
    const QRgb expectedFill = blended(fill, colors.background(), opacity);
    QVERIFY2(near(fillPixel, expectedFill), qPrintable(describe(fillPixel, expectedFill)));

    // Text pixels are the text colour at the same opacity over that fill: the darkest (light
    // scheme, secondary) or most contrasting pixel of the label area shows it.
    const QImage image = window->grab().toImage();
    // The label area is the button's rectangle in window coordinates, inset 16 pixels left and
    // right and 10 top and bottom.
    const QRect label = QRect(button->mapTo(window.get(), QPoint(0, 0)), button->size())
                            .adjusted(16, 10, -16, -10);
    const QColor textColour = primary ? colors.background() : colors.ink();
    const QRgb expectedText = blended(textColour, colors.background(), opacity);
    bool textFound = false;
    // The scan stops at the first pixel within 2 per channel of the expected text colour; a single
    // matching pixel is enough.
    for (int y = label.top(); y <= label.bottom() && !textFound; ++y) {
        for (int x = label.left(); x <= label.right() && !textFound; ++x)
            textFound = near(image.pixel(x, y), expectedText, 2);
    }
    QVERIFY2(textFound, "no pixel of the label in the dimmed text colour");
}

void BuildingBlocksTest::pressedButtonsLightenTheirFill()
{
    const Palette colors(ColorScheme::light);
    for (const ButtonKind kind : { ButtonKind::primary, ButtonKind::secondary }) {
        auto* button = new QPushButton(QStringLiteral("Start call"));
        setButtonKind(*button, kind);
        const auto window = windowAround(button);
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // setDown shows the pressed state without a click; pixelOf grabs the window afterwards, so
        // the pressed look is what gets read.
        button->setDown(true);
        const bool primary = kind == ButtonKind::primary;
        // Pressed fills are expected at 0.8 opacity for primary and 0.6 for secondary, over the
        // window background.
        const QRgb expected = blended(
            primary ? colors.ink() : colors.strip(), colors.background(), primary ? 0.8 : 0.6);
        const QRgb actual = pixelOf(*window, *button, QPoint(6, button->height() / 2));
        QVERIFY2(near(actual, expected), qPrintable(describe(actual, expected)));
    }
}

// A flat text button ("Correct" on a transcript card) is plain until Tab reaches it, then shows
// the ring.
void BuildingBlocksTest::flatTextButtonsShowTheFocusRingWhenTabbedTo()
{
    const Palette colors(ColorScheme::light);
    auto* button = new QPushButton(QStringLiteral("Correct"));
    button->setFlat(true);
    button->setFocusPolicy(Qt::StrongFocus);
    const auto window = windowAround(button);
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    window->activateWindow();
    const QPoint edge(1, button->height() / 2);
    // Before focus, the pixel one column in from the edge must be within 8 of the background, so
    // no ring or outline is drawn there.
    QVERIFY(near(pixelOf(*window, *button, edge), colors.background().rgb(), 8));

    // Key events only move focus once the window is active; Tab then goes to the button, the only
    // focusable widget in the window.
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    QTest::keyClick(window.get(), Qt::Key_Tab);
    QTRY_VERIFY(button->hasFocus());
    const QRgb ring = pixelOf(*window, *button, edge);
    // The wide tolerance of 40 leaves room for antialiasing of a one-pixel ring.
    QVERIFY2(near(ring, colors.blue().rgb(), 40), qPrintable(describe(ring, colors.blue().rgb())));
}

void BuildingBlocksTest::buttonSizeAddsPadding_data()
{
    QTest::addColumn<ButtonKind>("kind");
    QTest::addColumn<int>("weight");
    QTest::addColumn<QSize>("padding");
    // The expected padding is 32×22 around DemiBold text for primary and 26×20 around Normal text
    // for secondary.
    QTest::newRow("primary") << ButtonKind::primary << int(QFont::DemiBold) << QSize(32, 22);
    QTest::newRow("secondary") << ButtonKind::secondary << int(QFont::Normal) << QSize(26, 20);
}

void BuildingBlocksTest::buttonSizeAddsPadding()
{
    QFETCH(ButtonKind, kind);
    QFETCH(int, weight);
    QFETCH(QSize, padding);
    QPushButton button(QStringLiteral("Export brief"));
    setButtonKind(button, kind);
    QCOMPARE(button.font().pixelSize(), 13);
    QCOMPARE(int(button.font().weight()), weight);
    // TextShowMnemonic measures the label with any "&" treated as a mnemonic marker, as a push
    // button draws it.
    const QSize text = QFontMetrics(button.font()).size(Qt::TextShowMnemonic, button.text());
    QCOMPARE(button.sizeHint(), text + padding);
}

void BuildingBlocksTest::labeledFieldShowsPlaceholderAndGrowsToFourLines()
{
    auto* field = new LabeledField(QStringLiteral("Decision owner"));
    field->setFixedWidth(260);
    const auto window = windowAround(field, { 320, 300 });
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    GrowingTextEdit* editor = field->editor();
    QCOMPARE(editor->placeholderText(), QStringLiteral("Not yet known"));
    QVERIFY(field->text().isEmpty());
    // An empty field shows one line, and its height at that point is the base for the later
    // comparisons.
    QCOMPARE(editor->visibleLines(), 1);
    const int oneLine = editor->height();

    field->setText(QStringLiteral("Maria\nand the CFO"));
    QCOMPARE(editor->visibleLines(), 2);
    const int twoLines = editor->height();
    // Each extra line adds exactly one line spacing to the editor's height.
    QCOMPARE(twoLines - oneLine, editor->fontMetrics().lineSpacing());

    // Wrapped lines count too; the height stops at four lines and the rest scrolls.
    field->setText(
        QStringLiteral("The head of sales decides, but procurement signs anything above the "
                       "threshold, and legal reviews every data processing agreement before "
                       "the pilot can start, which usually takes a few weeks in their "
                       "company, according to Maria."));
    QCOMPARE(editor->visibleLines(), 4);
    // The height stops at four lines; for example, with a line spacing of 18 it is the one-line
    // height plus 54.
    QCOMPARE(editor->height(), oneLine + 3 * editor->fontMetrics().lineSpacing());
    field->setText(QString());
    // Clearing the text brings the height back to a single line.
    QCOMPARE(editor->height(), oneLine);
}

void BuildingBlocksTest::labeledFieldReportsEdits()
{
    LabeledField field(QStringLiteral("Next step"));
    QSignalSpy edits(&field, &LabeledField::textChanged);
    field.editor()->setFocus();
    QTest::keyClicks(field.editor(), QStringLiteral("Demo"));
    QCOMPARE(field.text(), QStringLiteral("Demo"));
    // One textChanged per typed character, so "Demo" emits four, and the last one carries the full
    // text.
    QCOMPARE(edits.size(), 4);
    QCOMPARE(edits.last().first().toString(), QStringLiteral("Demo"));
    edits.clear();
    field.setText(QStringLiteral("Demo")); // equal: nothing happens
    QCOMPARE(edits.size(), 0);
}

void BuildingBlocksTest::statusPillDefaultsToSecondaryStyle()
{
    const Palette colors(ColorScheme::light);
    auto* pill = new StatusPill(QStringLiteral("Not started"));
    const auto window = windowAround(pill);
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    // With no tint set, the pill's colour is the secondary style colour.
    QCOMPARE(pill->effectiveColor().rgba(), colors.secondaryStyle().rgba());
    QCOMPARE(pill->font().pixelSize(), 11);
    QCOMPARE(pill->font().weight(), QFont::Medium);
    const QSize text(
        pill->fontMetrics().horizontalAdvance(pill->text()), pill->fontMetrics().height());
    // The size hint is the text's advance and height plus 20 pixels of width and 10 of height.
    QCOMPARE(pill->sizeHint(), text + QSize(20, 10));

    // The fill is the text colour at a tenth of its opacity: ink at 5.5 % over the background.
    const QRgb fill = pixelOf(*window, *pill, QPoint(pill->height() / 2, 2));
    const QRgb expected = blended(colors.ink(), colors.background(), 0.55 * 0.1);
    QVERIFY2(near(fill, expected), qPrintable(describe(fill, expected)));

    // setTint changes the colour, and the next grab shows the orange fill at a tenth of the
    // orange's opacity.
    pill->setTint(Tint::orange);
    const QRgb orangeFill = pixelOf(*window, *pill, QPoint(pill->height() / 2, 2));
    const QRgb expectedOrange = blended(colors.orange(), colors.background(), 0.1);
    QVERIFY2(near(orangeFill, expectedOrange), qPrintable(describe(orangeFill, expectedOrange)));
}

void BuildingBlocksTest::surfaceDrawsCardWithHairline()
{
    // Each pass builds a new card and window, which are destroyed at the end of the pass.
    for (const ColorScheme scheme : { ColorScheme::light, ColorScheme::dark }) {
        applyScheme(scheme);
        const Palette colors(scheme);
        auto* card = new EmptySurface(
            QStringLiteral("No call notes yet"), QStringLiteral("Notes appear here."));
        card->setFixedSize(300, 160);
        const auto window = windowAround(card, { 360, 220 });
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        const QRgb inside = pixelOf(*window, *card, QPoint(150, 150));
        // Inside the card the colour must be exactly the card colour, with a tolerance of 0.
        QVERIFY2(near(inside, colors.card().rgb(), 0),
            qPrintable(describe(inside, colors.card().rgb())));
        // The top edge, away from the corners, is the hairline over the card.
        const QRgb edge = pixelOf(*window, *card, QPoint(150, 0));
        // The hairline is expected as ink over the card at the border colour's alpha, so the
        // border's translucency must survive on the card.
        const QRgb expectedEdge = blended(colors.ink(), colors.card(), colors.border().alphaF());
        QVERIFY2(near(edge, expectedEdge), qPrintable(describe(edge, expectedEdge)));
        // The corner lies outside the rounded card.
        const QRgb corner = pixelOf(*window, *card, QPoint(1, 1));
        QVERIFY2(near(corner, colors.background().rgb()),
            qPrintable(describe(corner, colors.background().rgb())));
        // Content sits 24 pixels in from every edge of the card.
        QCOMPARE(card->contentLayout()->contentsMargins(), QMargins(24, 24, 24, 24));
    }
}

void BuildingBlocksTest::symbolSitsOnTheFirstLineOfItsText()
{
    applyScheme(ColorScheme::dark);
    const QString oneLine = QStringLiteral("Your notice describes features you don't use yet");
    const QString wrapped = QStringLiteral(
        "Draft wording, not yet legally reviewed. Counsel reviews the text and the whole flow "
        "before any video feature ships, and nothing here reads faces or voices yet.");
    for (const QString& text : { oneLine, wrapped }) {
        // In a column, as the screens place it, with more below it.
        auto* column = new QWidget;
        // The fixed width of 420 makes the longer text wrap onto more lines.
        column->setFixedWidth(420);
        auto* stack = new QVBoxLayout(column);
        stack->setContentsMargins(0, 0, 0, 0);
        auto* symbolLabel = new SymbolLabel(
            Symbol::exclamationmarkTriangle, 14, text, TextRole::footnote(), Tint::orange);
        stack->addWidget(symbolLabel);
        stack->addWidget(new QLabel(QStringLiteral("Below")));
        const auto window = windowAround(column, { 480, 260 });
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        const QImage image
            = window
                  ->grab(QRect(symbolLabel->mapTo(window.get(), QPoint(0, 0)), symbolLabel->size()))
                  .toImage();
        const QRgb background = Palette(ColorScheme::dark).background().rgb();
        // Columns left of the label's x belong to the symbol; columns from it to the right belong
        // to the text.
        const int textFrom = symbolLabel->label()->x();
        // The rows holding ink in the symbol's column and in the text's first line.
        const auto inked = [&image, background](int row, int fromX, int toX) {
            for (int x = fromX; x < toX; ++x) {
                if (!near(image.pixel(x, row), background, 40))
                    return true;
            }
            return false;
        };
        int symbolTop = -1;
        int symbolBottom = -1;
        int lineTop = -1;
        int lineBottom = -1;
        for (int row = 0; row < image.height(); ++row) {
            if (inked(row, 0, textFrom)) {
                symbolTop = symbolTop < 0 ? row : symbolTop;
                symbolBottom = row;
            }
            // The text rows are followed only while they stay contiguous. Before any ink is found,
            // lineBottom is negative and every row is checked. After that, only the row straight
            // after lineBottom can extend it, so the first blank row ends the first line and later
            // lines are ignored.
            if (lineBottom < 0 || lineBottom == row - 1) {
                if (inked(row, textFrom, image.width())) {
                    lineTop = lineTop < 0 ? row : lineTop;
                    lineBottom = row;
                }
            }
        }
        QVERIFY(symbolTop >= 0 && lineTop >= 0);
        const double symbolMiddle = (symbolTop + symbolBottom) / 2.0;
        const double lineMiddle = (lineTop + lineBottom) / 2.0;
        // The vertical middles of the symbol's ink and of the first line's ink may differ by at
        // most 3 pixels, for both the one-line and the wrapped text.
        QVERIFY2(std::abs(symbolMiddle - lineMiddle) <= 3.0,
            qPrintable(QStringLiteral("symbol %1-%2, first line %3-%4")
                           .arg(symbolTop)
                           .arg(symbolBottom)
                           .arg(lineTop)
                           .arg(lineBottom)));
    }
}

void BuildingBlocksTest::hairlineKeepsTheBorderTranslucentOnACard()
{
    // Dark to light and back: the line is redrawn in each scheme, at the border's opacity.
    for (const ColorScheme scheme : { ColorScheme::dark, ColorScheme::light, ColorScheme::dark }) {
        applyScheme(scheme);
        const Palette colors(scheme);
        auto* card = new Surface;
        card->setFixedSize(300, 120);
        // The hairline is a child of the card and sits in its content layout, so it is drawn over
        // the card's fill.
        auto* line = new Hairline(Qt::Horizontal, card);
        card->contentLayout()->addWidget(line);
        const auto window = windowAround(card, { 360, 180 });
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // A horizontal hairline is one pixel tall.
        QCOMPARE(line->height(), 1);
        const QRgb drawn = pixelOf(*window, *line, QPoint(line->width() / 2, 0));
        const QRgb expected = blended(colors.ink(), colors.card(), colors.border().alphaF());
        QVERIFY2(near(drawn, expected), qPrintable(describe(drawn, expected)));
    }
}

void BuildingBlocksTest::aCardDrawsExactlyItsRoundedShapeWhateverPartIsExposed()
{
    // The card is drawn piece by piece; every pixel must be the one the whole rounded shape,
    // filled and outlined in one go, gives on the page's background.
    const auto wholeShape = [](QImage& image, const QRegion& exposed, const Palette& colors) {
        QPainter painter(&image);
        painter.setClipRegion(exposed);
        painter.setRenderHint(QPainter::Antialiasing);
        // Bounds are in logical pixels: the image size divided by its device pixel ratio, so a
        // ratio of 2 draws the same shape at twice the resolution.
        const QRectF bounds(QPointF(0, 0), QSizeF(image.size()) / image.devicePixelRatio());
        QPainterPath card;
        card.addRoundedRect(bounds, 22, 22);
        painter.fillPath(card, colors.card());
        QPen hairline(colors.border(), 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
        hairline.setMiterLimit(10);
        painter.setPen(hairline);
        painter.drawRoundedRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5), 21.5, 21.5);
    };
    for (const ColorScheme scheme : { ColorScheme::light, ColorScheme::dark }) {
        applyScheme(scheme);
        const Palette colors(scheme);
        for (const QSize size :
            { QSize(920, 137), QSize(300, 44), QSize(301, 45), QSize(60, 30), QSize(920, 613) }) {
            Surface card;
            // Without padding the card takes any size, however small.
            card.contentLayout()->setContentsMargins(0, 0, 0, 0);
            card.resize(size);
            QCOMPARE(card.size(), size);
            // The parts are the whole card, a 14-pixel top strip, a 9-pixel bottom strip, the
            // middle third, and a union of two rectangles that touch the left edge and the
            // top-right corner.
            const std::vector<QRegion> parts = {
                QRegion(0, 0, size.width(), size.height()),
                QRegion(0, 0, size.width(), 14),
                QRegion(0, size.height() - 9, size.width(), 9),
                QRegion(0, size.height() / 3, size.width(), size.height() / 3),
                QRegion(7, 5, 31, size.height() - 12) + QRegion(size.width() - 40, 0, 40, 25),
            };
            for (const QImage::Format format :
                { QImage::Format_ARGB32_Premultiplied, QImage::Format_RGB32 }) {
                for (const QRegion& part : parts) {
                    // 5 sizes × 5 parts × 2 formats × 2 ratios × 2 schemes make 200 exact
                    // comparisons.
                    for (const qreal ratio : { 1.0, 2.0 }) {
                        QImage expected(size * ratio, format);
                        expected.setDevicePixelRatio(ratio);
                        expected.fill(colors.background());
                        // The copy shares the background fill; the painter writing to expected
                        // detaches the two, so drawn keeps the plain background.
                        QImage drawn = expected;
                        wholeShape(expected, part, colors);
                        // The part is drawn where it stands on the card.
                        card.render(
                            &drawn, part.boundingRect().topLeft(), part, QWidget::RenderFlags());
                        QVERIFY2(drawn == expected,
                            qPrintable(
                                QStringLiteral("%1x%2, part %3,%4 %5x%6, format %7, ratio %8")
                                    .arg(size.width())
                                    .arg(size.height())
                                    .arg(part.boundingRect().x())
                                    .arg(part.boundingRect().y())
                                    .arg(part.boundingRect().width())
                                    .arg(part.boundingRect().height())
                                    .arg(int(format))
                                    .arg(ratio)));
                    }
                }
            }
        }
    }
}

void BuildingBlocksTest::stockDialogButtonsTakeTheLookOfTheirRole()
{
    applyScheme(ColorScheme::light);
    QMessageBox box;
    box.setText(QStringLiteral("Remove local source data?"));
    QPushButton* remove
        = box.addButton(QStringLiteral("Remove local source data"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    QPushButton* ok = box.addButton(QMessageBox::Ok);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    // The style stores each stock button's look in the dynamic property "norvailButton":
    // destructive for DestructiveRole, secondary for RejectRole and primary for the Ok button.
    QCOMPARE(remove->property("norvailButton").toByteArray(), QByteArray("destructive"));
    QCOMPARE(cancel->property("norvailButton").toByteArray(), QByteArray("secondary"));
    QCOMPARE(ok->property("norvailButton").toByteArray(), QByteArray("primary"));
    QCOMPARE(ok->font().pixelSize(), 13);
    // The destructive label is drawn in the scheme's orange on the strip fill.
    const QImage drawn = remove->grab().toImage();
    const QColor orange = Palette(ColorScheme::light).orange();
    bool orangeText = false;
    for (int y = 0; y < drawn.height() && !orangeText; ++y)
        for (int x = 0; x < drawn.width() && !orangeText; ++x)
            orangeText = near(drawn.pixel(x, y), orange.rgb(), 24);
    QVERIFY(orangeText);
}

void BuildingBlocksTest::labelsNeverInterpretMarkup()
{
    const QString markup = QStringLiteral("<b>Budget</b> &amp; <a href='x'>timing</a>");
    PageHeading heading(markup, markup, markup);
    EmptySurface empty(markup, markup);
    LabeledField field(markup);
    for (const QWidget* block :
        std::initializer_list<const QWidget*> { &heading, &empty, &field }) {
        for (const QLabel* label : block->findChildren<QLabel*>()) {
            QCOMPARE(label->textFormat(), Qt::PlainText);
            // Each label shows the markup as literal characters, either as it is or upper-cased,
            // as an eyebrow shows it.
            QVERIFY(label->text() == markup || label->text() == markup.toUpper());
        }
    }
}

void BuildingBlocksTest::elidedTextEndsInEllipsis()
{
    const QFont font = AppType::body();
    const QString text
        = QStringLiteral("We lose about two hours a day copying notes from calls into the CRM, and "
                         "the summaries are often wrong, so the team stopped trusting them "
                         "and went back to writing everything by hand after each call.");
    // At 200 pixels wide and at most three lines, this text must be cut.
    const QStringList lines = elidedLines(text, font, 200, 3);
    QCOMPARE(lines.size(), 3);
    QVERIFY(lines.last().endsWith(QChar(0x2026)));
    for (const QString& line : lines)
        QVERIFY2(QFontMetricsF(font).horizontalAdvance(line) <= 200, qPrintable(line));
    // The first line is the text's own start, not a reflowed or trimmed copy.
    QVERIFY(text.startsWith(lines.first()));

    // Text that fits keeps every line and gets no ellipsis.
    const QStringList short_ = elidedLines(QStringLiteral("Budget confirmed"), font, 200, 3);
    QCOMPARE(short_, QStringList { QStringLiteral("Budget confirmed") });
    // A newline starts a line; the cut line ends at its own paragraph.
    const QStringList paragraphs = elidedLines(QStringLiteral("One\nTwo\nThree"), font, 200, 2);
    // With at most two lines, "Three" is dropped and "Two" ends in the ellipsis.
    QCOMPARE(
        paragraphs, (QStringList { QStringLiteral("One"), QStringLiteral("Two") + QChar(0x2026) }));

    ElidedText widget(text, 3);
    widget.setFont(font);
    // The widget's lines at width 200 must be the same as elidedLines gives, and its height is
    // exactly three line spacings.
    widget.resize(200, widget.heightForWidth(200));
    QCOMPARE(widget.shownLines(), lines);
    QCOMPARE(widget.heightForWidth(200), 3 * widget.fontMetrics().lineSpacing());
}

void BuildingBlocksTest::elidedTextNeverSplitsAGraphemeCluster()
{
    // An accent on its letter, a family emoji joined by zero-width joiners and a flag: a cut by
    // code units would split each of them.
    const QString clusters = QString::fromUtf8(
        "e\u0301\U0001F468\u200D\U0001F469\u200D\U0001F467\U0001F1EA\U0001F1F8a\u0308");
    QString text;
    for (int repeat = 0; repeat < 30; ++repeat)
        text += clusters;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    // Several widths put the cuts at different places inside the repeated clusters.
    for (const qreal width : { 40.0, 57.0, 83.0, 120.0 }) {
        const QStringList lines = elidedLines(text, AppType::body(), width, 2);
        QCOMPARE(lines.size(), 2);
        qsizetype offset = 0;
        for (qsizetype index = 0; index < lines.size(); ++index) {
            QString line = lines.at(index);
            // The last line's ellipsis is removed so the line can be matched against the source
            // text.
            if (index == lines.size() - 1) {
                QVERIFY(line.endsWith(QChar(0x2026)));
                line.chop(1);
            }
            // Put together in order, the lines must reproduce the start of the text, and each line
            // must end on a grapheme boundary.
            QVERIFY(text.mid(offset).startsWith(line));
            offset += line.size();
            finder.setPosition(offset);
            QVERIFY2(finder.isAtBoundary(),
                qPrintable(QStringLiteral("width %1, line %2").arg(width).arg(index)));
        }
    }
}

void BuildingBlocksTest::segmentedPickerReportsChoices()
{
    SegmentedPicker picker;
    // With no segments there is no choice (-1); the first segment added becomes current.
    QCOMPARE(picker.current(), -1);
    picker.addSegment(QStringLiteral("System"), 0);
    picker.addSegment(QStringLiteral("Light"), 1);
    picker.addSegment(QStringLiteral("Dark"), 2);
    QCOMPARE(picker.current(), 0);
    QSignalSpy choices(&picker, &SegmentedPicker::currentChanged);
    // Setting the current value again emits nothing, and 7, which no segment carries, is ignored,
    // so only one signal is emitted, carrying 2.
    picker.setCurrent(2);
    picker.setCurrent(2);
    picker.setCurrent(7);
    QCOMPARE(picker.current(), 2);
    QCOMPARE(choices.size(), 1);
    QCOMPARE(choices.first().first().toInt(), 2);
    const auto segments = picker.findChildren<SegmentButton*>();
    QCOMPARE(segments.size(), 3);
    picker.show();
    // Clicking the second segment selects its value, 1, and emits a second signal.
    QTest::mouseClick(segments.at(1), Qt::LeftButton);
    QCOMPARE(picker.current(), 1);
    QCOMPARE(choices.size(), 2);
}

void BuildingBlocksTest::disclosureShowsContentWhileExpanded()
{
    Disclosure disclosure(QStringLiteral("Advanced"));
    auto* content = new QLabel(QStringLiteral("Transcript"));
    disclosure.setContent(content);
    disclosure.show();
    // A new disclosure is collapsed, so its content stays hidden even though the disclosure is
    // shown.
    QVERIFY(!content->isVisible());
    QSignalSpy changes(&disclosure, &Disclosure::expandedChanged);
    DisclosureButton* toggle = disclosure.toggle();
    QCOMPARE(toggle->accessibleName(), QStringLiteral("Advanced"));
    QCOMPARE(disclosure.title(), QStringLiteral("Advanced"));
    QCOMPARE(toggle->chevron().turn(), 0.0);
    QTest::mouseClick(toggle, Qt::LeftButton);
    QVERIFY(disclosure.expanded());
    QVERIFY(content->isVisible());
    // Shown, the chevron turns down in a short animation.
    QVERIFY(toggle->chevron().expanded());
    QTRY_COMPARE(toggle->chevron().turn(), 1.0);
    // Expanding when already expanded emits nothing, so the count stays at one.
    disclosure.setExpanded(true);
    QCOMPARE(changes.size(), 1);
    disclosure.setExpanded(false);
    QVERIFY(!content->isVisible());
    QCOMPARE(changes.size(), 2);
    QTRY_COMPARE(toggle->chevron().turn(), 0.0);
    // Hidden, it turns at once.
    disclosure.hide();
    disclosure.setExpanded(true);
    QCOMPARE(toggle->chevron().turn(), 1.0);
}

void BuildingBlocksTest::menuButtonChevronFollowsItsLabel()
{
    // The stock arrow of a menu button sat in the label's corner, on its last letter.
    for (const Qt::LayoutDirection direction : { Qt::LeftToRight, Qt::RightToLeft }) {
        auto* button = new MenuButton(QStringLiteral("Withdraw"));
        button->setFont(TextRole::caption());
        button->setLayoutDirection(direction);
        const std::unique_ptr<QWidget> window = windowAround(button);
        // windowAround's alignment leaves the button at exactly its size hint.
        QCOMPARE(button->size(), button->sizeHint());
        const QImage image = button->grab().toImage();
        // The top-left pixel of the grab is taken as the background colour.
        const QRgb background = image.pixel(0, 0);
        const QRect chevron = button->indicatorRect();
        const bool trailingRight = direction == Qt::LeftToRight;
        // The chevron's box lies in the trailing half: the right half left to right, the left half
        // right to left.
        QVERIFY(trailingRight ? chevron.left() > button->width() / 2
                              : chevron.right() < button->width() / 2);
        int textNearest = trailingRight ? -1 : image.width();
        int chevronInk = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (image.pixel(x, y) == background)
                    continue;
                if (chevron.contains(x, y)) {
                    ++chevronInk;
                    continue;
                }
                // textNearest tracks the label's ink closest to the chevron: the rightmost x left
                // to right, the leftmost x right to left.
                textNearest = trailingRight ? std::max(textNearest, x) : std::min(textNearest, x);
            }
        }
        QVERIFY(chevronInk > 0);
        // The label's ink ends a few pixels before the chevron's box.
        QVERIFY2(
            trailingRight ? textNearest < chevron.left() - 2 : textNearest > chevron.right() + 2,
            qPrintable(QStringLiteral("%1 / %2-%3")
                           .arg(textNearest)
                           .arg(chevron.left())
                           .arg(chevron.right())));
    }
}

namespace {

// The regions painted on a widget.
class PaintedRegions final : public QObject {
public:
    // Watching starts at construction, so paints before it are not counted; the filter is removed
    // when this object is destroyed.
    explicit PaintedRegions(QWidget& widget) { widget.installEventFilter(this); }
    QRegion painted;
    int count = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            painted += static_cast<QPaintEvent*>(event)->region();
            ++count;
        }
        // The base filter returns false, so the paint event still reaches the widget.
        return QObject::eventFilter(watched, event);
    }
};

// A page of a given height at any width, as a long transcript is.
class TallPage final : public QWidget {
public:
    // The page asks for the same height at every width, and the fixed vertical policy keeps the
    // layout from stretching or shrinking it.
    explicit TallPage(int height)
        : m_height(height)
    {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    void setPageHeight(int height)
    {
        m_height = height;
        // updateGeometry makes the layout ask for the new height again, so the scroll area's range
        // follows it.
        updateGeometry();
    }
    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int) const override { return m_height; }
    [[nodiscard]] QSize sizeHint() const override { return { 300, m_height }; }

private:
    int m_height;
};

} // namespace

void BuildingBlocksTest::shortAndLongPagesStandAtTheSamePlace()
{
    // Wider than the column's widest, so the column is centred: a short page without a scroll
    // bar once stood half a bar's width further right than a long one.
    const auto columnLeft = [](int pageHeight) {
        QScrollArea scroll;
        QVBoxLayout* column = makePageCanvas(scroll);
        column->addWidget(new TallPage(pageHeight));
        scroll.resize(1500, 600);
        scroll.show();
        // QVERIFY and QCOMPARE return from the function they are in, which must return void, so
        // they run inside lambdas called on the spot.
        [&] { QVERIFY(QTest::qWaitForWindowExposed(&scroll)); }();
        // Posted layout requests are delivered first, so the scroll bar's visibility and the
        // column's place are final before they are read.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        [&] { QCOMPARE(scroll.verticalScrollBar()->isVisible(), pageHeight > 600); }();
        // The column is found by its object name, "pageColumn", among the descendants of the
        // scroll area's widget.
        const QWidget* holder = scroll.widget()->findChild<QWidget*>(QStringLiteral("pageColumn"));
        return std::pair(holder->mapTo(&scroll, QPoint(0, 0)).x(), holder->width());
    };
    // Both the x and the width must match for a 100-pixel page, which has no scroll bar, and a
    // 4000-pixel one, which has one.
    QCOMPARE(columnLeft(100), columnLeft(4'000));
}

void BuildingBlocksTest::pageScrollBarRepaintsOnlyWhereItsHandleMoves()
{
    QScrollArea scroll;
    QVBoxLayout* column = makePageCanvas(scroll);
    // A 400,000-pixel page keeps the handle small and the range large.
    auto* page = new TallPage(400'000);
    column->addWidget(page);
    scroll.resize(500, 400);
    scroll.show();
    QVERIFY(QTest::qWaitForWindowExposed(&scroll));
    QScrollBar* bar = scroll.verticalScrollBar();
    // The canvas gives the scroll area a PageScrollBar in place of the stock bar.
    QVERIFY(qobject_cast<PageScrollBar*>(bar) != nullptr);
    const auto settle = [] {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    };
    settle();
    QVERIFY(bar->isVisible());
    bar->setValue(bar->maximum());
    settle();
    // What the window shows of the bar, as its backing store holds it, against the bar drawn
    // afresh.
    const auto showsAsDrawnAfresh = [&scroll, bar] {
        const QRect area(bar->mapTo(&scroll, QPoint(0, 0)), bar->size());
        // grabWindow returns what the window already holds without painting again, so it shows
        // stale pixels that a fresh grab of the bar would not. Both images are converted to RGB32
        // before comparing.
        const QImage shown = QGuiApplication::primaryScreen()
                                 ->grabWindow(scroll.winId())
                                 .toImage()
                                 .copy(area)
                                 .convertToFormat(QImage::Format_RGB32);
        const QImage fresh = bar->grab().toImage().convertToFormat(QImage::Format_RGB32);
        return shown == fresh;
    };
    QVERIFY(showsAsDrawnAfresh());

    // The page grows at its foot by a line: the handle stays on its pixels, nothing repaints.
    PaintedRegions regions(*bar);
    page->setPageHeight(400'100);
    // The bar was at its old maximum, so growing the page by 100 pixels raises the maximum above
    // the current value.
    QTRY_VERIFY(bar->maximum() > bar->value());
    settle();
    // Not a single paint event reaches the bar.
    QCOMPARE(regions.count, 0);

    // The page shrinks to a few screens: the handle grows and moves; only the stretch from its
    // old place to its new one repaints, and the bar looks as drawn afresh.
    page->setPageHeight(3'000);
    QTRY_VERIFY(bar->maximum() < 3'000);
    settle();
    QVERIFY(regions.count > 0);
    // Everything repainted together is shorter than the bar, so the bar was not repainted whole.
    QVERIFY(regions.painted.boundingRect().height() < bar->height());
    QVERIFY(showsAsDrawnAfresh());
    // After moving to the top and then to the middle, the bar on screen must still match a fresh
    // drawing of it.
    bar->setValue(bar->minimum());
    settle();
    QVERIFY(showsAsDrawnAfresh());
    bar->setValue(bar->maximum() / 2);
    settle();
    QVERIFY(showsAsDrawnAfresh());

    // The dark scheme repaints it whole.
    applyScheme(ColorScheme::dark);
    settle();
    QVERIFY(showsAsDrawnAfresh());
    bar->setValue(bar->maximum());
    settle();
    QVERIFY(showsAsDrawnAfresh());
}
