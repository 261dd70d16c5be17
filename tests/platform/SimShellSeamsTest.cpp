#include "platform/sim/SimDesktop.h"

#include <gtest/gtest.h>

using namespace lumenfly;

namespace {

using Target = SimEventMonitors::Target;

constexpr auto allMouseAndFlags = eventMaskOf(InputEventType::leftMouseDown) | eventMaskOf(InputEventType::leftMouseUp)
    | eventMaskOf(InputEventType::leftMouseDragged) | eventMaskOf(InputEventType::flagsChanged);

// Every monitor of one desktop, each writing what it hears into one log.
struct MonitorLog {
    explicit MonitorLog(SimEventMonitors& monitors) : monitors(monitors) {}

    MonitorToken global(const char* name, InputEventMask mask = allMouseAndFlags)
    {
        return *monitors.addGlobalMonitor(mask, [this, name](const InputEvent& event) { note(name, event); });
    }
    // A local monitor that drops what `drops` picks.
    MonitorToken local(const char* name, std::function<bool(const InputEvent&)> drops = {})
    {
        return *monitors.addLocalMonitor(allMouseAndFlags, [this, name, drops](const InputEvent& event) -> std::optional<InputEvent> {
            note(name, event);
            if (drops && drops(event))
                return std::nullopt;
            return event;
        });
    }
    void note(const char* name, const InputEvent& event)
    {
        heard.append(QStringLiteral("%1:%2").arg(QString::fromUtf8(name)).arg(static_cast<int>(event.type)));
    }

    SimEventMonitors& monitors;
    QStringList heard;
};

} // namespace

// Events sent to other applications reach only global monitors, events sent to this one only local
// monitors, in the order they were added, until one drops the event.
TEST(SimEventMonitors, RoutesByTargetAndStopsAtADroppingLocalMonitor)
{
    SimDesktop desktop;
    auto& monitors = desktop.eventMonitors();
    MonitorLog log(monitors);
    log.global("g");
    log.local("a", [](const InputEvent& event) { return event.type == InputEventType::leftMouseUp; });
    log.local("b");
    log.global("flagsOnly", eventMaskOf(InputEventType::flagsChanged));
    EXPECT_EQ(monitors.monitorCount(), 4u);

    desktop.click({10, 20}, Target::otherApplication);
    EXPECT_EQ(log.heard, (QStringList {"g:1", "g:2"}));

    log.heard.clear();
    const auto down = monitors.post({InputEventType::leftMouseDown, {5, 5}, 0}, Target::thisApplication);
    const auto up = monitors.post({InputEventType::leftMouseUp, {5, 5}, 0}, Target::thisApplication);
    EXPECT_EQ(log.heard, (QStringList {"a:1", "b:1", "a:2"}));
    EXPECT_TRUE(down.has_value());
    EXPECT_FALSE(up.has_value());

    log.heard.clear();
    monitors.setModifierFlags(ModifierFlag::option);
    EXPECT_EQ(log.heard, (QStringList {"g:12", "flagsOnly:12"}));
    EXPECT_EQ(monitors.modifierFlags(), ModifierFlag::option);
}

TEST(SimEventMonitors, RemovedMonitorsHearNothingEvenMidDelivery)
{
    SimDesktop desktop;
    auto& monitors = desktop.eventMonitors();
    MonitorLog log(monitors);
    MonitorToken second = 0;
    const auto first = *monitors.addGlobalMonitor(allMouseAndFlags, [&](const InputEvent&) {
        log.heard.append("first");
        monitors.removeMonitor(second);
    });
    second = log.global("second");

    desktop.click({1, 1}, Target::otherApplication);
    EXPECT_EQ(log.heard, (QStringList {"first", "first"}));

    monitors.removeMonitor(first);
    EXPECT_EQ(monitors.monitorCount(), 0u);
    log.heard.clear();
    desktop.click({1, 1}, Target::otherApplication);
    EXPECT_TRUE(log.heard.isEmpty());
}

TEST(SimEventMonitors, GlobalMonitorsCanBeRefused)
{
    SimDesktop desktop;
    auto& monitors = desktop.eventMonitors();
    monitors.setGlobalMonitorsAvailable(false);
    EXPECT_EQ(monitors.addGlobalMonitor(allMouseAndFlags, [](const InputEvent&) {}), std::nullopt);
    EXPECT_TRUE(monitors.addLocalMonitor(allMouseAndFlags, [](const InputEvent& event) { return event; }).has_value());
}

// The pointer and the held buttons follow the posted events, so a reading of the state during a
// drag matches what the events said.
TEST(SimEventMonitors, PointerAndButtonsFollowAClickAndADrag)
{
    SimDesktop desktop;
    auto& monitors = desktop.eventMonitors();
    std::vector<std::pair<InputEvent, unsigned>> seen;
    monitors.addGlobalMonitor(allMouseAndFlags, [&](const InputEvent& event) {
        seen.emplace_back(event, monitors.pressedMouseButtons());
    });
    monitors.setModifierFlags(ModifierFlag::shift);
    seen.clear();

    desktop.drag({0, 0}, {4, 0}, Target::otherApplication);
    ASSERT_GE(seen.size(), 4u);
    EXPECT_EQ(seen.front().first, (InputEvent {InputEventType::leftMouseDown, {0, 0}, ModifierFlag::shift}));
    EXPECT_EQ(seen.front().second, 1u);
    for (std::size_t index = 1; index + 1 < seen.size(); ++index) {
        EXPECT_EQ(seen[index].first.type, InputEventType::leftMouseDragged);
        EXPECT_GT(seen[index].first.location.x, seen[index - 1].first.location.x);
    }
    EXPECT_EQ(seen[seen.size() - 2].first.location, (PointF {4, 0}));
    EXPECT_EQ(seen.back().first, (InputEvent {InputEventType::leftMouseUp, {4, 0}, ModifierFlag::shift}));
    EXPECT_EQ(seen.back().second, 0u);
    EXPECT_EQ(desktop.screens().pointerLocation(), (PointF {4, 0}));

    desktop.click({300, 200}, Target::thisApplication);
    EXPECT_EQ(desktop.screens().pointerLocation(), (PointF {300, 200}));
    monitors.setModifierFlags(0);
    EXPECT_EQ(seen.back().first, (InputEvent {InputEventType::flagsChanged, {300, 200}, 0}));
}

// A refusal changes nothing and is told once; a registration that needs the user's approval
// succeeds without enabling the item.
TEST(SimLoginItem, FailsOnceAndCanWaitForApproval)
{
    SimDesktop desktop;
    auto& item = desktop.loginItem();

    item.failNextWith(QStringLiteral("Operation not permitted"));
    const auto refused = item.registerItem();
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), QStringLiteral("Operation not permitted"));
    EXPECT_EQ(item.status(), LoginItemStatus::notRegistered);

    EXPECT_TRUE(item.registerItem().has_value());
    EXPECT_EQ(item.status(), LoginItemStatus::enabled);
    EXPECT_TRUE(item.unregisterItem().has_value());
    EXPECT_EQ(item.status(), LoginItemStatus::notRegistered);

    item.setRegisterGivesApproval(true);
    EXPECT_TRUE(item.registerItem().has_value());
    EXPECT_EQ(item.status(), LoginItemStatus::requiresApproval);
    EXPECT_EQ(item.calls(), (QStringList {"register", "register", "unregister", "register"}));
}

TEST(SimApplicationObject, ActivationTellsHandlersOncePerChange)
{
    SimDesktop desktop;
    auto& application = desktop.application();
    std::vector<bool> changes;
    auto subscription = application.onActiveChanged([&](bool isActive) { changes.push_back(isActive); });

    application.activate();
    application.activate();
    application.setActive(false);
    EXPECT_EQ(application.activationCount(), 2);
    EXPECT_EQ(changes, (std::vector<bool> {true, false}));

    const auto seams = desktop.shellSeams();
    EXPECT_EQ(&seams.application, &application);
    EXPECT_EQ(&seams.eventMonitors, &desktop.eventMonitors());
}
