/*
 * Checks Palette in both colour schemes. It compares each named colour with its expected light and
 * dark value, checks the translucent border and secondary style, and checks how colorFromHex
 * splits channels. The last test applies the dark scheme to two separate top-level windows. An
 * event filter that counts palette changes confirms that every widget was told and now reads as
 * dark, then light is restored.
 */
#include "tests/app/design/design_tests.h"

#include "app/design/palette.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <functional>
#include <map>

using namespace norvail;

using Accessor = std::function<QColor(const Palette&)>;
// Each row stores a pointer to a Palette member, which std::function calls on the Palette it is
// given; registering the type lets QFETCH copy it out of a row.
Q_DECLARE_METATYPE(Accessor)

void PaletteTest::coloursOfBothSchemes_data()
{
    QTest::addColumn<Accessor>("colour");
    QTest::addColumn<QColor>("light");
    QTest::addColumn<QColor>("dark");
    const auto row = [](const char* name, Accessor colour, QRgb light, QRgb dark) {
        QTest::newRow(name) << colour << QColor(light) << QColor(dark);
    };
    row("background", &Palette::background, qRgb(245, 243, 238), qRgb(31, 30, 29));
    row("card", &Palette::card, qRgb(255, 255, 255), qRgb(42, 41, 39));
    row("strip", &Palette::strip, qRgb(235, 232, 224), qRgb(48, 47, 44));
    row("ink", &Palette::ink, qRgb(29, 28, 26), qRgb(250, 249, 245));
    row("secondary", &Palette::secondary, qRgb(92, 90, 85), qRgb(181, 178, 168));
    row("subtle", &Palette::subtle, qRgb(103, 100, 94), qRgb(160, 157, 148));
    row("blue", &Palette::blue, qRgb(36, 87, 214), qRgb(143, 176, 255));
    row("orange", &Palette::orange, qRgb(152, 67, 28), qRgb(255, 169, 120));
    row("green", &Palette::green, qRgb(59, 105, 88), qRgb(143, 191, 174));
    row("sand", &Palette::sand, qRgb(239, 230, 214), qRgb(53, 48, 42));
    row("sky", &Palette::sky, qRgb(223, 232, 238), qRgb(38, 45, 51));
    row("field", &Palette::field, qRgb(248, 246, 241), qRgb(32, 31, 29));
}

void PaletteTest::coloursOfBothSchemes()
{
    QFETCH(Accessor, colour);
    QFETCH(QColor, light);
    QFETCH(QColor, dark);
    const QColor lightValue = colour(Palette(ColorScheme::light));
    const QColor darkValue = colour(Palette(ColorScheme::dark));
    // Comparing rgba also compares alpha, so a colour with the right channels but any translucency
    // fails.
    QCOMPARE(lightValue.rgba(), light.rgba());
    QCOMPARE(darkValue.rgba(), dark.rgba());
    QCOMPARE(lightValue.spec(), QColor::Rgb);
}

void PaletteTest::borderIsTranslucentInk()
{
    const QColor light = Palette(ColorScheme::light).border();
    const QColor dark = Palette(ColorScheme::dark).border();
    QCOMPARE(light.rgb(), qRgb(29, 28, 26));
    QCOMPARE(dark.rgb(), qRgb(250, 249, 245));
    // One step of rounding is allowed: 0.10 * 255 is 25.5, so an alpha of 25 or 26 passes.
    QVERIFY(qAbs(light.alpha() - 0.10 * 255) <= 1);
    QVERIFY(qAbs(dark.alpha() - 0.08 * 255) <= 1);
    // 0.55 * 255 is 140.25, so only alphas 140 and 141 are within 1.
    QVERIFY(qAbs(Palette(ColorScheme::dark).secondaryStyle().alpha() - 0.55 * 255) <= 1);
}

void PaletteTest::colorFromHexSplitsChannels()
{
    // 0x2457D6 splits as 0x24 = 36 red, 0x57 = 87 green and 0xD6 = 214 blue, with alpha left full.
    const QColor blue = colorFromHex(0x2457D6);
    QCOMPARE(blue.red(), 36);
    QCOMPARE(blue.green(), 87);
    QCOMPARE(blue.blue(), 214);
    QCOMPARE(blue.alpha(), 255);
    QCOMPARE(colorFromHex(0xFF0001).rgb(), qRgb(255, 0, 1));
}

namespace {

// Counts the palette changes every widget of a tree receives.
class PaletteChangeCounter final : public QObject {
public:
    // operator[] inserts zero for a widget not yet seen, so reading an uncounted widget gives 0.
    std::map<const QObject*, int> counts;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::PaletteChange)
            ++counts[watched];
        return false;
    }
};

} // namespace

void PaletteTest::appliedSchemeReachesEveryWidget()
{
    applyScheme(ColorScheme::light);
    QWidget workspace;
    auto* layout = new QVBoxLayout(&workspace);
    auto* label = new QLabel(QStringLiteral("Prepare"), &workspace);
    auto* button = new QPushButton(QStringLiteral("Start"), &workspace);
    layout->addWidget(label);
    layout->addWidget(button);
    // coach has no parent, so the scheme must also reach a second top-level tree.
    QWidget coach;
    workspace.setObjectName(QStringLiteral("workspace"));
    coach.setObjectName(QStringLiteral("coach"));
    label->setObjectName(QStringLiteral("label"));
    auto* cue = new QLabel(QStringLiteral("Ask who signs"), &coach);
    cue->setObjectName(QStringLiteral("cue"));
    workspace.show();
    coach.show();
    QVERIFY(!Palette::of(*label).dark());

    // Installed only once the light scheme is in place, so only the changes from the switch to
    // dark are counted.
    PaletteChangeCounter counter;
    for (QWidget* widget :
        std::initializer_list<QWidget*> { &workspace, label, button, &coach, cue })
        widget->installEventFilter(&counter);
    applyScheme(ColorScheme::dark);

    for (const QWidget* widget :
        std::initializer_list<const QWidget*> { &workspace, label, button, &coach, cue }) {
        // Qt delivers part of the change through posted events.
        QTRY_VERIFY2(counter.counts[widget] >= 1, qPrintable(widget->objectName()));
        QVERIFY(Palette::of(*widget).dark());
    }
    // These tie Qt roles to Palette's dark values: Window is background, WindowText is ink and
    // Base is field.
    QCOMPARE(workspace.palette().color(QPalette::Window).rgb(), qRgb(31, 30, 29));
    QCOMPARE(cue->palette().color(QPalette::WindowText).rgb(), qRgb(250, 249, 245));
    QCOMPARE(QApplication::palette().color(QPalette::Base).rgb(), qRgb(32, 31, 29));
    // Back to light so later functions start from it; the retry waits for the posted part of the
    // change.
    applyScheme(ColorScheme::light);
    QTRY_VERIFY(!Palette::of(*cue).dark());
}
