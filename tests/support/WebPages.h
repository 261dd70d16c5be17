#pragma once

#include "support/BeforeApplication.h"
#include "widgets/WidgetScheme.h"

#include <QtGlobal>

// Define in one source of a test executable that shows web pages: registers the widget scheme
// and lets the web engine run as root (the test machines' user) without its sandbox.
#define LUMENFLY_TESTS_SHOW_WEB_PAGES()                                                                                \
    void lumenfly::test::beforeApplication()                                                                           \
    {                                                                                                                  \
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");                                                                   \
        lumenfly::registerWidgetScheme();                                                                              \
    }
