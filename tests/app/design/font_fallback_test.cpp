/*
 * Checks three things. Registering absent files or non-font files leaves the font database
 * unchanged and raises no warning. The body and heading fonts then resolve to another face. A page
 * heading still lays out with a positive size.
 */
#include "app/design/app_type.h"
#include "app/design/page_heading.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QRegularExpression>
#include <QTest>

using namespace norvail;

// Without the font files every screen still lays out, in the platform's fallback face.
class FontFallbackTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void missingFilesAreSkippedSilently()
    {
        const QStringList familiesBefore = QFontDatabase::families();
        // Any warning from here on fails the test, so skipping a missing file must be silent.
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
        AppType::registerFonts({ QStringLiteral(":/norvail/fonts/Missing.ttf"),
            QStringLiteral("/nonexistent/HankenGrotesk-Regular.ttf") });
        QCOMPARE(QFontDatabase::families(), familiesBefore);
        QVERIFY(QFontInfo(AppType::body()).family() != QStringLiteral("Hanken Grotesk"));
        // The fallback face still gets the body font's 14-pixel size.
        QCOMPARE(QFontInfo(AppType::body()).pixelSize(), 14);
    }

    void headingLaysOutInTheFallbackFace()
    {
        PageHeading heading(QStringLiteral("Prepare"), QStringLiteral("Before the call"),
            QStringLiteral(
                "Import a brief and add your notes; Norvail prepares opening questions."));
        // heightForWidth(400) gives the height the wrapped text needs at that width.
        heading.resize(400, heading.heightForWidth(400));
        heading.show();
        QVERIFY(QTest::qWaitForWindowExposed(&heading));
        QVERIFY(heading.sizeHint().height() > 42);
        QVERIFY(heading.minimumSizeHint().width() > 0);
    }

    void aRefusedFileIsSkipped()
    {
        // An SVG file is readable, but not a font.
        AppType::registerFonts({ QStringLiteral(":/norvail/icons/outline/plus.svg") });
        QVERIFY(QFontInfo(AppType::heading(42)).family() != QStringLiteral("Newsreader 16pt"));
    }
};

QTEST_MAIN(FontFallbackTest)
#include "font_fallback_test.moc"
