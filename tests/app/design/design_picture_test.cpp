/*
 * Checks how the design system's widgets actually paint, by showing each one in a real window,
 * grabbing the window as an image and reading its pixels. For the colour check, each data row
 * carries a Sample that builds a fresh widget and names its expected text and backdrop colours in
 * the Palette of the scheme under test. The test applies that scheme before building the widget,
 * then measures how close the strongest text pixel comes to the expected colour along the line
 * from the backdrop. Other tests check that buttons at their size hint draw as wide as they do
 * with spare room, and that focus rings appear after Tab and disappear after a click while focus
 * stays put.
 */
#include "app/design/app_type.h"
#include "app/design/eyebrow.h"
#include "app/design/metrics.h"
#include "app/design/norvail_style.h"
#include "app/design/palette.h"
#include "app/design/plain_text.h"
#include "app/design/symbol.h"
#include "app/design/text_label.h"
#include "app/design/tinted_label.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>

using namespace norvail;

// Registering the enum lets QTest carry it in a data column and fetch it with QFETCH.
Q_DECLARE_METATYPE(norvail::ColorScheme)

namespace {

// How a sample widget is made and what its text must look like: `text` over `backdrop`, both
// read from the palette of the scheme under test.
struct Sample {
    // Called once per test run, so every row gets a newly built widget that the test's window then
    // owns.
    std::function<QWidget*()> make;
    std::function<QColor(const Palette&)> text;
    std::function<QColor(const Palette&)> backdrop;
    // The part of the widget the text lies in, clear of fills and rounded corners.
    QMargins inset;
};

} // namespace

// Sample must be copyable to sit in a QTest column; its std::function and QMargins members make it
// so.
Q_DECLARE_METATYPE(Sample)

static QColor composite(QColor top, QColor bottom)
{
    // Blends a possibly translucent `top` over an opaque `bottom` and returns an opaque colour;
    // for example alpha 0.5 with red 200 over red 100 gives lround(100 + 50) = 150.
    const double alpha = top.alphaF();
    const auto mix
        = [&](int a, int b) { return static_cast<int>(std::lround(alpha * a + (1 - alpha) * b)); };
    return QColor(mix(top.red(), bottom.red()), mix(top.green(), bottom.green()),
        mix(top.blue(), bottom.blue()));
}

// Sum of absolute channel differences, ignoring alpha, from 0 to 765; (10,20,30) against
// (13,18,30) gives 3 + 2 + 0 = 5.
static int distance(QRgb a, QRgb b)
{
    return qAbs(qRed(a) - qRed(b)) + qAbs(qGreen(a) - qGreen(b)) + qAbs(qBlue(a) - qBlue(b));
}

// A window in the window background holding `child` at its size hint.
static std::unique_ptr<QWidget> windowAround(QWidget* child)
{
    auto window = std::make_unique<QWidget>();
    // Auto-fill makes the grabbed image show the window background behind and around the child.
    window->setAutoFillBackground(true);
    // The layout reparents `child` into the window, so destroying the returned window also
    // destroys the child.
    auto* layout = new QHBoxLayout(window.get());
    layout->setContentsMargins(24, 24, 24, 24);
    // Left/top alignment keeps the child at its size hint instead of stretching it; the stretch
    // takes the remaining width.
    layout->addWidget(child, 0, Qt::AlignLeft | Qt::AlignTop);
    layout->addStretch();
    window->resize(420, 120);
    // Shown here so callers can wait for exposure and grab real pixels.
    window->show();
    return window;
}

static QPushButton* button(const QString& text, ButtonKind kind, std::optional<Tint> tinted = {})
{
    // Returned without a parent; the caller hands it to a layout, which takes ownership.
    auto* made = new QPushButton(text);
    setButtonKind(*made, kind);
    if (tinted)
        tint(*made, *tinted);
    return made;
}

static Sample buttonSample(ButtonKind kind, std::optional<Tint> tinted,
    std::function<QColor(const Palette&)> text, std::function<QColor(const Palette&)> fill,
    QMargins inset)
{
    // Capturing `kind` and `tinted` by value keeps the factory valid after the data function
    // returns.
    return { [=] { return button(QStringLiteral("Ask now"), kind, tinted); }, std::move(text),
        std::move(fill), inset };
}

static Sample labelSample(
    std::function<QWidget*()> make, std::function<QColor(const Palette&)> text)
{
    // Labels sit straight on the window background, and an empty inset scans their whole
    // rectangle.
    return { std::move(make), std::move(text), [](const Palette& p) { return p.background(); },
        {} };
}

// The pixel of `area` that differs most from the backdrop: where a glyph covers a pixel fully,
// so it shows the text's own colour.
static QRgb strongestPixel(const QImage& image, QRect area, QRgb backdrop)
{
    // Starting from the backdrop means an area showing only backdrop, or an empty area, returns
    // the backdrop itself; strict `>` keeps the first of equally distant pixels.
    QRgb strongest = backdrop;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            if (distance(pixel, backdrop) > distance(strongest, backdrop))
                strongest = pixel;
        }
    }
    return strongest;
}

// Reads the colour the text of each button look and text role is drawn in, in both schemes, and
// checks it against the palette; and makes sure no button label is cut at its own size.
class DesignPictureTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Fonts are registered once, before any row builds a widget with a text role.
    void initTestCase() { AppType::registerFonts(); }

    void textIsDrawnInItsPaletteColour_data()
    {
        QTest::addColumn<ColorScheme>("scheme");
        QTest::addColumn<Sample>("sample");
        const auto ink = [](const Palette& p) { return p.ink(); };
        const auto background = [](const Palette& p) { return p.background(); };
        const auto strip = [](const Palette& p) { return p.strip(); };
        // Keeps the scan inside the fill of filled buttons: 16 px in from the sides and 11 px from
        // top and bottom; plain buttons have no fill and use no inset.
        const QMargins padded(16, 11, 16, 11);
        const struct {
            const char* name;
            Sample sample;
        } samples[] = {
            { "primary button", buttonSample(ButtonKind::primary, {}, background, ink, padded) },
            { "secondary button", buttonSample(ButtonKind::secondary, {}, ink, strip, padded) },
            { "destructive button",
                buttonSample(
                    ButtonKind::destructive, {}, [](const Palette& p) { return p.orange(); }, strip,
                    padded) },
            { "plain button", buttonSample(ButtonKind::plain, {}, ink, background, {}) },
            { "link button (plain in blue)",
                buttonSample(ButtonKind::plain, Tint::blue,
                    [](const Palette& p) { return p.blue(); }, background, {}) },
            { "quiet button (plain in secondary)",
                buttonSample(ButtonKind::plain, Tint::secondary,
                    [](const Palette& p) { return p.secondary(); }, background, {}) },
            { "link button with a symbol",
                { [] {
                     auto* made = button(
                         QStringLiteral("Open supporting source"), ButtonKind::plain, Tint::blue);
                     // The symbol is coloured with the light scheme's blue in both schemes, while
                     // the expected text colour follows the scheme under test.
                     made->setIcon(SymbolIcon::icon(
                         Symbol::arrowUpRight, 14, Palette(ColorScheme::light).blue()));
                     made->setIconSize(QSize(14, 14));
                     return made;
                 },
                    [](const Palette& p) { return p.blue(); }, background, {} } },
            { "menu button (plain in blue)",
                { [] {
                     auto* made = new QToolButton;
                     made->setText(QStringLiteral("Switch opportunity"));
                     setButtonKind(*made, ButtonKind::plain);
                     tint(*made, Tint::blue);
                     return made;
                 },
                    [](const Palette& p) { return p.blue(); }, background, {} } },
            { "running text",
                labelSample(
                    [] {
                        return textLabel(QStringLiteral("Who signs off?"), TextRole::text(),
                            QPalette::WindowText, WordWrap::off, nullptr);
                    },
                    ink) },
            { "secondary-style text",
                labelSample(
                    [] {
                        return textLabel(QStringLiteral("Who signs off?"), TextRole::text(),
                            secondaryStyleRole, WordWrap::off, nullptr);
                    },
                    [](const Palette& p) {
                        return composite(p.secondaryStyle(), p.background());
                    }) },
            { "eyebrow",
                labelSample([] { return new Eyebrow(QStringLiteral("Say next")); },
                    [](const Palette& p) {
                        return composite(p.secondaryStyle(), p.background());
                    }) },
        };
        const struct {
            const char* name;
            Tint tint;
        } tints[]
            = { { "ink", Tint::ink }, { "secondary", Tint::secondary }, { "subtle", Tint::subtle },
                  { "orange", Tint::orange }, { "blue", Tint::blue }, { "green", Tint::green } };
        // Each scheme gets the 11 fixed samples plus two rows for each of the 6 tints, 23 rows per
        // scheme and 46 in all.
        for (const ColorScheme scheme : { ColorScheme::light, ColorScheme::dark }) {
            const char* schemeName = scheme == ColorScheme::light ? "light" : "dark";
            for (const auto& entry : samples)
                QTest::addRow("%s, %s", entry.name, schemeName) << scheme << entry.sample;
            for (const auto& entry : tints) {
                // Copied out so the lambdas capture a value rather than `entry`, which refers to
                // this function's local array.
                const Tint tinted = entry.tint;
                QTest::addRow("tinted label in %s, %s", entry.name, schemeName)
                    << scheme
                    << labelSample(
                           [tinted] {
                               return new TintedLabel(
                                   QStringLiteral("Who signs off?"), TextRole::footnote(), tinted);
                           },
                           [tinted](const Palette& p) { return p.color(tinted); });
                QTest::addRow("tinted text line in %s, %s", entry.name, schemeName)
                    << scheme
                    << labelSample(
                           [tinted] {
                               auto* label = textLabel(QStringLiteral("Who signs off?"),
                                   TextRole::caption(), QPalette::WindowText, WordWrap::on,
                                   nullptr);
                               tint(*label, tinted);
                               return label;
                           },
                           [tinted](const Palette& p) { return p.color(tinted); });
            }
        }
    }

    void textIsDrawnInItsPaletteColour()
    {
        QFETCH(ColorScheme, scheme);
        QFETCH(Sample, sample);
        // The scheme is applied before the widget is built, and a separate Palette for the same
        // scheme supplies the expectations.
        applyScheme(scheme);
        const Palette colors(scheme);
        QWidget* widget = sample.make();
        const auto window = windowAround(widget);
        // Grabbing before exposure could return an image that has not been painted yet.
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        const QImage image = window->grab().toImage();
        // Widget rectangle in window coordinates, shrunk by the sample's inset.
        const QRect area = QRect(widget->mapTo(window.get(), QPoint(0, 0)), widget->size())
                               .marginsRemoved(sample.inset);
        const QColor backdrop = sample.backdrop(colors);
        const QColor expected = sample.text(colors);
        const QRgb strongest = strongestPixel(image, area, backdrop.rgb());

        // The strongest pixel lies on the way from the backdrop to the text colour, and at least
        // most of the way: antialiasing only mixes the two.
        const auto channel = [](QRgb rgb, int index) {
            return index == 0 ? qRed(rgb) : index == 1 ? qGreen(rgb) : qBlue(rgb);
        };
        // Projects strongest − backdrop onto expected − backdrop: reach = along / length, where 0
        // is the backdrop and 1 the expected colour. White backdrop, black text and a strongest
        // pixel of (30,30,30) give along = 3·255·225 = 172125 and length = 195075, so reach ≈
        // 0.88. If expected equals the backdrop, length is 0, reach is not finite, and the reach
        // check fails.
        double along = 0;
        double length = 0;
        for (int index = 0; index < 3; ++index) {
            const double step = channel(expected.rgb(), index) - channel(backdrop.rgb(), index);
            along += step * (channel(strongest, index) - channel(backdrop.rgb(), index));
            length += step * step;
        }
        const double reach = along / length;
        // `off` is the largest per-channel gap between the strongest pixel and its projected point
        // on the line, so a hue different from the expected one shows up even when reach is fine.
        double off = 0;
        for (int index = 0; index < 3; ++index) {
            const double onLine = channel(backdrop.rgb(), index)
                + reach * (channel(expected.rgb(), index) - channel(backdrop.rgb(), index));
            off = std::max(off, std::abs(onLine - channel(strongest, index)));
        }
        const QString report = QStringLiteral("strongest text pixel %1, expected %2 over %3")
                                   .arg(QColor(strongest).name(), expected.name(), backdrop.name());
        // Antialiasing may leave the darkest glyph pixel short of the text colour, so 0.8 is
        // accepted; a 6% overshoot and a 12-level channel gap absorb rounding.
        QVERIFY2(reach >= 0.8 && reach <= 1.06, qPrintable(report));
        QVERIFY2(off <= 12, qPrintable(report));
    }

    void labelsAreNeverCut_data()
    {
        // Four kinds × four texts × with and without a symbol make 32 rows; each row then runs in
        // both schemes.
        QTest::addColumn<ButtonKind>("kind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("withSymbol");
        const struct {
            const char* name;
            ButtonKind kind;
        } kinds[] = { { "primary", ButtonKind::primary }, { "secondary", ButtonKind::secondary },
            { "destructive", ButtonKind::destructive }, { "plain", ButtonKind::plain } };
        for (const auto& kind : kinds) {
            for (const QString& text :
                { QStringLiteral("Play replay"), QStringLiteral("Open transcript \u2192"),
                    QStringLiteral("Quiet coaching"), QStringLiteral("Wy") }) {
                QTest::addRow("%s, %s", kind.name, qPrintable(text)) << kind.kind << text << false;
                QTest::addRow("%s with a symbol, %s", kind.name, qPrintable(text))
                    << kind.kind << text << true;
            }
        }
    }

    // A button at its size hint shows exactly what it shows with room to spare.
    void labelsAreNeverCut()
    {
        QFETCH(ButtonKind, kind);
        QFETCH(QString, text);
        QFETCH(bool, withSymbol);
        for (const ColorScheme scheme : { ColorScheme::light, ColorScheme::dark }) {
            applyScheme(scheme);
            const Palette colors(scheme);
            QPushButton* made = button(text, kind);
            // Set before the window is built, so the size hint reflects the footnote font.
            made->setFont(TextRole::footnote());
            if (withSymbol)
                made->setIcon(SymbolIcon::icon(Symbol::bellSlash, 14, colors.blue()));
            const auto window = windowAround(made);
            QVERIFY(QTest::qWaitForWindowExposed(window.get()));
            // The fill each kind paints behind its label, matching the backdrops used for the same
            // kinds in the colour test.
            const QColor fill = kind == ButtonKind::primary ? colors.ink()
                : kind == ButtonKind::plain                 ? colors.background()
                                                            : colors.strip();
            // Horizontal span of pixels more than 60 away from the fill, scanned 6 px in from top
            // and bottom and 2 px from the sides of filled kinds. With no such pixel it returns
            // area.left() − area.right() + 1, which changes when the button widens, so a blank
            // button fails the comparison below.
            const auto drawnWidth = [&] {
                const QImage image = window->grab().toImage();
                // Clear of the rounded corners of a fill, which differ from it.
                const int side = kind == ButtonKind::plain ? 0 : 2;
                const QRect area = QRect(made->mapTo(window.get(), QPoint(0, 0)), made->size())
                                       .adjusted(side, 6, -side, -6);
                int left = area.right();
                int right = area.left();
                for (int y = area.top(); y <= area.bottom(); ++y) {
                    for (int x = area.left(); x <= area.right(); ++x) {
                        if (distance(image.pixel(x, y), fill.rgb()) > 60) {
                            left = std::min(left, x);
                            right = std::max(right, x);
                        }
                    }
                }
                return right - left + 1;
            };
            // The left-aligned layout must have given the button exactly its size hint, or the
            // first measurement would not be taken at the hint.
            QCOMPARE(made->size(), made->sizeHint());
            const int atHint = drawnWidth();
            // 40 px of spare room; QTRY waits until the layout has applied the new width before
            // the second grab.
            made->setFixedWidth(made->sizeHint().width() + 40);
            QTRY_COMPARE(made->width(), made->sizeHint().width() + 40);
            // Equal spans mean nothing in the label was clipped at the size hint.
            QCOMPARE(atHint, drawnWidth());
        }
    }

    void focusRingGoesRoundBareLabels_data()
    {
        // Shapes 0, 1 and 2 select the branches in the test below: plain push button, plain tool
        // button, flat button wrapping a TintedLabel.
        QTest::addColumn<int>("shape");
        QTest::newRow("plain button") << 0;
        QTest::newRow("plain menu button") << 1;
        QTest::newRow("flat button holding a title") << 2;
    }

    // A control without padding ("New opportunity", a card's header) lines its label up with the
    // text above it, and its ring, shown after Tab and gone after a click, never touches the label.
    void focusRingGoesRoundBareLabels()
    {
        QFETCH(int, shape);
        applyScheme(ColorScheme::light);
        const Palette colors(ColorScheme::light);
        auto window = std::make_unique<QWidget>();
        window->setAutoFillBackground(true);
        auto* column = new QVBoxLayout(window.get());
        column->setContentsMargins(24, 24, 24, 24);
        // Same stack spacing as real screens, so the label above sits where it would in the app.
        column->setSpacing(Spacing::stack);
        auto* above = new TintedLabel(
            QStringLiteral("Opportunity"), TextRole::footnote(), Tint::secondary, window.get());
        column->addWidget(above, 0, Qt::AlignLeft);
        QWidget* control = nullptr;
        QWidget* label = nullptr;
        if (shape == 0) {
            control = button(QStringLiteral("New opportunity"), ButtonKind::plain, Tint::blue);
            label = control;
        } else if (shape == 1) {
            auto* menu = new QToolButton;
            menu->setText(QStringLiteral("Switch opportunity"));
            setButtonKind(*menu, ButtonKind::plain);
            control = menu;
            label = control;
        } else {
            auto* header = new QPushButton;
            header->setFlat(true);
            // The row layout makes the flat button the TintedLabel's parent, so `label` and
            // `control` differ only for this shape.
            auto* row = new QHBoxLayout(header);
            row->setContentsMargins(0, 0, 0, 0);
            label = new TintedLabel(
                QStringLiteral("Quotes to confirm"), TextRole::cardTitle(), Tint::ink, header);
            row->addWidget(label);
            row->addStretch();
            control = header;
        }
        // Ensures Tab can reach the control whatever its default focus policy.
        control->setFocusPolicy(Qt::StrongFocus);
        // The header is not left-aligned, so it spans the column's full width.
        column->addWidget(control, 0, shape == 2 ? Qt::Alignment() : Qt::AlignLeft);
        column->addWidget(new QLabel(QStringLiteral("Below"), window.get()));
        window->resize(420, 200);
        window->show();
        window->activateWindow();
        // Key and mouse events below need the window to be active.
        QVERIFY(QTest::qWaitForWindowActive(window.get()));

        // The label's text starts where the text above it starts.
        const QPoint labelOrigin = label->mapTo(window.get(), QPoint(0, 0))
            + (label == control ? QPoint(4, 4) : QPoint());
        QCOMPARE(labelOrigin.x(), above->x());

        const QRect whole(control->mapTo(window.get(), QPoint(0, 0)), control->size());
        // The ring must stay within the outer 4 px border; everything inside it counts as label.
        const QRect labelArea = whole.adjusted(4, 4, -4, -4);
        // One pixel in from the left edge at mid-height, where the ring is drawn.
        const QPoint edge = whole.topLeft() + QPoint(1, whole.height() / 2);
        const QImage before = window->grab().toImage();
        // Without focus the edge shows only window background, within 6 levels.
        QVERIFY(distance(before.pixel(edge), colors.background().rgb()) <= 6);

        QTest::keyClick(window.get(), Qt::Key_Tab);
        QTRY_VERIFY(control->hasFocus());
        const QImage ringed = window->grab().toImage();
        QVERIFY2(distance(ringed.pixel(edge), colors.blue().rgb()) <= 60,
            qPrintable(QColor(ringed.pixel(edge)).name()));
        // Painting the ring leaves every label pixel unchanged.
        QCOMPARE(ringed.copy(labelArea), before.copy(labelArea));

        // A click keeps the focus where it is but ends the ring.
        QTest::mouseClick(above, Qt::LeftButton);
        // Checked at once, without waiting, because the click is on a label next to the control.
        QVERIFY(control->hasFocus());
        const QImage clicked = window->grab().toImage();
        QVERIFY2(distance(clicked.pixel(edge), colors.background().rgb()) <= 6,
            qPrintable(QColor(clicked.pixel(edge)).name()));
    }

    // Check boxes and pickers show the ring once Tab reaches them, and a click ends it.
    void checkBoxesAndPickersShowTheRingOnlyAfterTheKeyboard()
    {
        applyScheme(ColorScheme::light);
        const Palette colors(ColorScheme::light);
        auto window = std::make_unique<QWidget>();
        window->setAutoFillBackground(true);
        auto* column = new QVBoxLayout(window.get());
        column->setContentsMargins(24, 24, 24, 24);
        auto* first = button(QStringLiteral("Start call"), ButtonKind::secondary);
        auto* box = new QCheckBox(QStringLiteral("Echo cancellation on my microphone"));
        auto* picker = new QComboBox;
        picker->addItems({ QStringLiteral("Default microphone"), QStringLiteral("Headset") });
        picker->setFocusPolicy(Qt::StrongFocus);
        for (QWidget* part : std::initializer_list<QWidget*> { first, box, picker })
            column->addWidget(part);
        window->resize(420, 220);
        window->show();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));

        // The indicator rectangle comes back in the check box's own coordinates and is mapped to
        // the window below.
        QStyleOptionButton option;
        option.initFrom(box);
        const QRect indicator
            = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
        // One pixel inside the indicator's left edge at mid-height, where the ring shows on the
        // check box.
        const QPoint boxEdge
            = box->mapTo(window.get(), indicator.topLeft()) + QPoint(1, indicator.height() / 2);
        const QPoint pickerEdge = picker->mapTo(window.get(), QPoint(1, picker->height() / 2));
        // Each call grabs a fresh image, so it reflects the window's state at that moment.
        const auto blueAt = [&](QPoint point) {
            return distance(window->grab().toImage().pixel(point), colors.blue().rgb()) <= 60;
        };

        // Reached with the mouse first: no ring.
        QTest::mouseClick(box, Qt::LeftButton);
        QVERIFY(box->hasFocus());
        QVERIFY(box->isChecked());
        QVERIFY(!blueAt(boxEdge));

        // Tab moves from the box to the picker; the ring moves with it and leaves the box.
        QTest::keyClick(window.get(), Qt::Key_Tab);
        QTRY_VERIFY(picker->hasFocus());
        QVERIFY(blueAt(pickerEdge));
        QVERIFY(!blueAt(boxEdge));
        // Backtab returns to the box, and the ring follows the keyboard focus back.
        QTest::keyClick(window.get(), Qt::Key_Backtab);
        QTRY_VERIFY(box->hasFocus());
        QVERIFY(blueAt(boxEdge));
        QVERIFY(!blueAt(pickerEdge));

        // A click on the box keeps its focus and ends the ring; so does a click elsewhere.
        QTest::mouseClick(box, Qt::LeftButton);
        QVERIFY(box->hasFocus());
        QVERIFY(!blueAt(boxEdge));
        QTest::keyClick(window.get(), Qt::Key_Tab);
        QTRY_VERIFY(picker->hasFocus());
        QVERIFY(blueAt(pickerEdge));
        // (5,5) lies in the window's 24 px margin, away from every child, so the click hits only
        // the window background; focus stays on the picker but its ring ends.
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, QPoint(5, 5));
        QVERIFY(picker->hasFocus());
        QVERIFY(!blueAt(pickerEdge));
    }
};

// Supplies main(), which creates the application object and runs every private slot as a test; the
// .moc include is needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(DesignPictureTest)
#include "design_picture_test.moc"
