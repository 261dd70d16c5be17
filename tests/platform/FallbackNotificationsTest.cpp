#include "platform/FallbackNotifications.h"
#include "platform/sim/SimDesktopNotifications.h"

#include <gtest/gtest.h>

namespace lumenfly {
namespace {

// Where the desktop's service shows nothing, the second way does, with the same action; where
// neither does, the caller hears it once, and nothing fails.
TEST(FallbackNotifications, TheSecondWayShowsWhatTheFirstCannot)
{
    struct Case {
        const char* name;
        bool isServiceRunning;
        bool isTrayThere;
        std::size_t shownByService;
        std::size_t shownByTray;
        int undelivered;
    };
    const Case cases[] = {
        {"a notification service", true, true, 1, 0, 0},
        {"no service, a tray", false, true, 0, 1, 0},
        {"neither", false, false, 0, 0, 1},
    };
    const DesktopNotification notification {QStringLiteral("Lumenfly can’t use Alt+Tab"), QStringLiteral("Taken."), QStringLiteral("Choose")};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimDesktopNotifications service;
        SimDesktopNotifications tray;
        service.setServiceRunning(c.isServiceRunning);
        tray.setServiceRunning(c.isTrayThere);
        FallbackNotifications notifications(service, tray);
        int chosen = 0;
        int undelivered = 0;
        notifications.post(notification, [&] { ++chosen; }, [&] { ++undelivered; });

        EXPECT_EQ(service.shown().size(), c.shownByService);
        EXPECT_EQ(tray.shown().size(), c.shownByTray);
        EXPECT_EQ(undelivered, c.undelivered);
        SimDesktopNotifications& shownBy = c.shownByService ? service : tray;
        if (!shownBy.shown().empty()) {
            EXPECT_EQ(shownBy.shown().front(), notification);
            EXPECT_TRUE(shownBy.chooseAction(0));
            EXPECT_EQ(chosen, 1);
        }
    }
}

} // namespace
} // namespace lumenfly
