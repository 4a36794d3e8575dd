/*
 * Checks the bundled font files and the faces built from them. The first test reads SHA256SUMS in
 * the fonts folder and hashes each listed file both on disk and in the embedded resources. It then
 * requires the number of listed .ttf files to equal the count of bundled font paths. The other two
 * tests use QFontInfo and QFontMetrics to confirm that the body and heading fonts resolve to the
 * expected families, sizes and styles, and that characters outside those faces are drawn from a
 * system face instead of glyph 0.
 */
#include "tests/app/design/design_tests.h"

#include "app/design/app_type.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGlyphRun>
#include <QRawFont>
#include <QTest>
#include <QTextLayout>
#include <algorithm>

using namespace norvail;

// Returns the hex SHA-256 of the file's whole contents; the path may be on disk or a ":/"
// resource. A file that cannot be opened gives an empty array, so comparing it with a listed
// digest fails the test instead of crashing.
static QByteArray sha256Of(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex();
}

void AppTypeTest::bundledFilesMatchTheirDigests()
{
    const QString folder = QStringLiteral(NORVAIL_DESIGN_FONTS_DIR);
    QFile sums(folder + QStringLiteral("/SHA256SUMS"));
    QVERIFY(sums.open(QIODevice::ReadOnly | QIODevice::Text));
    int fonts = 0;
    while (!sums.atEnd()) {
        // Splitting on a single space turns the two-space separator into an empty middle field, so
        // a well-formed line has exactly three fields, and a name containing a space fails the
        // size check.
        const QList<QByteArray> fields = sums.readLine().trimmed().split(' ');
        QCOMPARE(fields.size(), 3); // "<digest>  <name>"
        const QString name = QString::fromUtf8(fields.last());
        QCOMPARE(sha256Of(folder + QLatin1Char('/') + name), fields.first());
        // Only .ttf entries are looked up in the resources and counted; other listed files are
        // checked on disk only.
        if (name.endsWith(QStringLiteral(".ttf"))) {
            // The build embeds exactly the committed file.
            QCOMPARE(sha256Of(QStringLiteral(":/norvail/fonts/") + name), fields.first());
            ++fonts;
        }
    }
    // Only the counts are compared, so a bundled font missing from SHA256SUMS, or a listed font
    // that is not bundled, changes the total and fails here.
    QCOMPARE(fonts, AppType::bundledFontPaths().size());
}

void AppTypeTest::registeredFacesResolve()
{
    // QFontInfo reports the face the font database actually matched, not the one requested, so a
    // silent fallback to another family shows up as a mismatch.
    const QFontInfo body(AppType::body());
    QCOMPARE(body.family(), QStringLiteral("Hanken Grotesk"));
    QCOMPARE(body.pixelSize(), 14);
    QCOMPARE(body.styleName(), QStringLiteral("Regular"));
    // A DemiBold request must land on the face whose style name is SemiBold, and Medium on Medium.
    QCOMPARE(QFontInfo(AppType::body(13, QFont::DemiBold)).styleName(), QStringLiteral("SemiBold"));
    QCOMPARE(QFontInfo(AppType::body(11, QFont::Medium)).styleName(), QStringLiteral("Medium"));

    const QFontInfo heading(AppType::heading(42));
    QCOMPARE(heading.family(), QStringLiteral("Newsreader 16pt"));
    QCOMPARE(heading.pixelSize(), 42);

    // Vietnamese and Polish letters are in both bundled faces, not borrowed from a fallback.
    for (const QFont& font : { AppType::body(), AppType::heading(20) }) {
        const QFontMetrics metrics(font);
        for (const char32_t letter : { U'ệ', U'ư', U'ł', U'ż', U'ą', U'Đ' })
            QVERIFY2(metrics.inFontUcs4(letter), qPrintable(font.family()));
    }
}

void AppTypeTest::aCharacterTheFacesLackComesFromASystemFace()
{
    // Letters and signs of other scripts; the ones some face of this machine has must never be
    // drawn as the bundled face's "missing" box (glyph 0).
    const char32_t characters[]
        = { U'Ж', U'Ω', U'ש', U'ا', U'ก', U'東', U'☂', U'★', U'∑', U'₹', U'\U0001F600' };
    const QStringList families = QFontDatabase::families();
    int covered = 0;
    for (const QFont& font : { AppType::body(), AppType::heading(20) }) {
        for (const char32_t character : characters) {
            const QString text = QString::fromUcs4(&character, 1);
            // A character counts only if at least one installed family claims it; when none does,
            // no fallback can draw it and it is skipped.
            const bool somewhere = std::ranges::any_of(families, [&](const QString& family) {
                return QFontMetrics(QFont(family)).inFontUcs4(character);
            });
            if (!somewhere)
                continue;
            ++covered;
            // The Latin prefix makes the layout start in the bundled face, so it has to switch to
            // another face for the last character.
            QTextLayout layout(QStringLiteral("Tel Aviv ") + text, font);
            layout.beginLayout();
            layout.createLine();
            layout.endLayout();
            // Every glyph of every run, the prefix included, must be nonzero. The message gives
            // the code point as four or more hex digits, the requested family and the face that
            // drew it.
            for (const QGlyphRun& run : layout.glyphRuns()) {
                for (const quint32 glyph : run.glyphIndexes())
                    QVERIFY2(glyph != 0,
                        qPrintable(QStringLiteral("U+%1 in %2 drawn from %3")
                                       .arg(static_cast<uint>(character), 4, 16, QLatin1Char('0'))
                                       .arg(font.family(), run.rawFont().familyName())));
            }
        }
    }
    // The machine's own faces cover the Hebrew letter and the umbrella sign at least.
    QVERIFY(covered >= 4);
}
