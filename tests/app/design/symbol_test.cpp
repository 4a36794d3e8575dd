/*
 * Checks the symbol icon renderer. Every symbol needs a unique system name, an existing resource
 * and a pixmap with visible pixels at ratios 1 and 2. Tinting is checked pixel by pixel against
 * the requested colour. Repeated requests with the same symbol, size, colour and ratio must return
 * the cached pixmap, and a change to any one of these gives a different pixmap.
 */
#include "tests/app/design/design_tests.h"

#include "app/design/palette.h"
#include "app/design/symbol.h"

#include <QFile>
#include <QImage>
#include <QSet>
#include <QTest>

using namespace norvail;

void SymbolTest::everySymbolRenders()
{
    // Collects the names to catch two symbols sharing one system name.
    QSet<QString> names;
    for (const Symbol symbol : allSymbols()) {
        // systemName returns a string_view, which need not end in a null, so the QString is built
        // from its pointer and length.
        const QString name
            = QString::fromLatin1(systemName(symbol).data(), qsizetype(systemName(symbol).size()));
        QVERIFY2(!names.contains(name), qPrintable(name));
        names.insert(name);
        QVERIFY2(QFile::exists(symbolResource(symbol)), qPrintable(symbolResource(symbol)));
        for (const qreal ratio : { 1.0, 2.0 }) {
            const QPixmap pixmap = SymbolIcon::pixmap(symbol, 18, Qt::black, ratio);
            // Size is in device pixels: 18 at ratio 2.0 gives 36 by 36, while devicePixelRatio
            // keeps the requested ratio.
            QCOMPARE(pixmap.size(), QSize(qRound(18 * ratio), qRound(18 * ratio)));
            QCOMPARE(pixmap.devicePixelRatio(), ratio);
            // Converted to ARGB32 so that qAlpha reads each pixel the same way, whatever format
            // the pixmap had.
            const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
            int covered = 0;
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x)
                    covered += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
            }
            // More than eight pixels with any alpha means the symbol actually drew something.
            QVERIFY2(covered > 8, qPrintable(name));
        }
    }
    // The count of distinct names, so adding or removing a symbol must update this number.
    QCOMPARE(names.size(), 42);
    QCOMPARE(systemName(Symbol::quoteBubble), std::string_view("quote.bubble"));
    QCOMPARE(symbolResource(Symbol::pinFill), QStringLiteral(":/norvail/icons/filled/pin.svg"));
}

void SymbolTest::tintKeepsOnlyTheColour()
{
    const QColor orange = Palette(ColorScheme::light).orange();
    for (const Symbol symbol : { Symbol::waveform, Symbol::pinFill, Symbol::checkmarkCircleFill }) {
        const QImage image = SymbolIcon::pixmap(symbol, 24, orange, 2.0)
                                 .toImage()
                                 .convertToFormat(QImage::Format_ARGB32);
        int opaque = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QRgb pixel = image.pixel(x, y); // un-premultiplied by the conversion
                if (qAlpha(pixel) == 0)
                    continue;
                ++opaque;
                // Edge pixels of low coverage lose precision when premultiplied.
                const int tolerance = qAlpha(pixel) >= 128 ? 1 : 255 / qAlpha(pixel) + 1;
                QVERIFY2(qAbs(qRed(pixel) - orange.red()) <= tolerance
                        && qAbs(qGreen(pixel) - orange.green()) <= tolerance
                        && qAbs(qBlue(pixel) - orange.blue()) <= tolerance,
                    qPrintable(QStringLiteral("%1 at %2,%3")
                                   .arg(QColor::fromRgba(pixel).name(QColor::HexArgb))
                                   .arg(x)
                                   .arg(y)));
            }
        }
        // Guards against a blank image passing the colour loop without checking any pixel.
        QVERIFY(opaque > 0);
    }
}

void SymbolTest::cacheServesTheSameImage()
{
    const QPixmap first = SymbolIcon::pixmap(Symbol::flag, 18, Qt::blue, 1.0);
    const QPixmap again = SymbolIcon::pixmap(Symbol::flag, 18, Qt::blue, 1.0);
    // Equal cache keys mean the same pixmap was served rather than drawn again.
    QCOMPARE(again.cacheKey(), first.cacheKey());
    // Another colour, size or ratio is another image.
    QVERIFY(SymbolIcon::pixmap(Symbol::flag, 18, Qt::red, 1.0).cacheKey() != first.cacheKey());
    QVERIFY(SymbolIcon::pixmap(Symbol::flag, 20, Qt::blue, 1.0).cacheKey() != first.cacheKey());
    QVERIFY(SymbolIcon::pixmap(Symbol::flag, 18, Qt::blue, 2.0).cacheKey() != first.cacheKey());
    const QIcon icon = SymbolIcon::icon(Symbol::flag, 18, Qt::blue);
    // The icon carries exactly two pixmap sizes for the one logical size requested.
    QCOMPARE(icon.availableSizes().size(), 2);
}
