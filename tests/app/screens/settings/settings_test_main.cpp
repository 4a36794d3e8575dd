/*
 * Runs the Settings page, profile editor and provider card test classes one after another in a
 * single QApplication.
 */
#include "tests/app/screens/settings/settings_tests.h"

#include <QTest>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    int status = 0;
    {
        SettingsPageTest test;
        // The OR keeps the status nonzero once any run has failed.
        status |= QTest::qExec(&test, argc, argv);
    }
    {
        ProfileEditorTest test;
        status |= QTest::qExec(&test, argc, argv);
    }
    {
        ProviderCardTest test;
        status |= QTest::qExec(&test, argc, argv);
    }
    return status;
}
