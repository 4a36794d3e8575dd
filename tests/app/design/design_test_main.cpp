/*
 * Runs the five design test classes in turn inside one QApplication, after registering the fonts,
 * and exits with 1 if any class reported a failure.
 */
#include "tests/app/design/design_tests.h"

#include "app/design/app_type.h"

#include <QApplication>
#include <QTest>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    norvail::AppType::registerFonts();
    // Sums the failure counts that qExec returns, so zero means every class passed.
    int failures = 0;
    {
        PaletteTest test;
        failures += QTest::qExec(&test, argc, argv);
    }
    {
        AppTypeTest test;
        failures += QTest::qExec(&test, argc, argv);
    }
    {
        BuildingBlocksTest test;
        failures += QTest::qExec(&test, argc, argv);
    }
    {
        SymbolTest test;
        failures += QTest::qExec(&test, argc, argv);
    }
    {
        SettingTypesTest test;
        failures += QTest::qExec(&test, argc, argv);
    }
    return failures == 0 ? 0 : 1;
}
