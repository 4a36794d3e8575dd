/*
 * Builds the app's fonts from the two bundled families and registers the bundled files with Qt's
 * font database. Both heading and body go through one helper, so every face gets its pixel size,
 * weight and antialiasing the same way.
 */
#include "app/design/app_type.h"

#include <QFontDatabase>

namespace norvail::AppType {

static QFont face(const char* family, int pixelSize, QFont::Weight weight)
{
    QFont font { QString::fromLatin1(family) };
    // Sized in pixels, not points, so the number passed in is the logical pixel size.
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

QFont heading(int pixelSize)
{
    return face(headingFamily, pixelSize, QFont::Normal);
}

QFont body(int pixelSize, QFont::Weight weight)
{
    return face(bodyFamily, pixelSize, weight);
}

QStringList bundledFontPaths()
{
    return {
        QStringLiteral(":/norvail/fonts/Newsreader16pt-Regular.ttf"),
        QStringLiteral(":/norvail/fonts/HankenGrotesk-Regular.ttf"),
        QStringLiteral(":/norvail/fonts/HankenGrotesk-Medium.ttf"),
        QStringLiteral(":/norvail/fonts/HankenGrotesk-SemiBold.ttf"),
    };
}

void registerFonts(const QStringList& paths)
{
    for (const QString& path : paths)
        QFontDatabase::addApplicationFont(path); // -1 for a missing or refused file: skipped
}

} // namespace norvail::AppType
