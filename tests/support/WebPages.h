#pragma once

#include "support/BeforeApplication.h"
#include "widgets/WebWidgetEngine.h"

#include <QtGlobal>

// Define in one source of a test executable that shows web pages: the engine comes from the
// executable, which links it in, and runs as root (the test machines' user) without its sandbox.
#define LUMENFLY_TESTS_SHOW_WEB_PAGES()                                                                                \
    void lumenfly::test::beforeApplication()                                                                           \
    {                                                                                                                  \
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");                                                                   \
        lumenfly::WebWidgetEngine::useLinkedIn();                                                                      \
    }
