#include "support/BeforeApplication.h"
#include "support/LeakCheck.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    // Tests draw off screen unless a test run asks for a real display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (lumenfly::test::beforeApplication)
        lumenfly::test::beforeApplication();
    QApplication application(argc, argv);
    const int result = RUN_ALL_TESTS();
    lumenfly::test::keepLibrariesLoadedForTheLeakCheck();
    return result;
}
