/*
 * Checks how reads, writes and actions on an accessibility element turn out when a simulated
 * window system misbehaves. outcomeOf() reduces the result types to value, absent or failed, and a
 * table of cases arranges one condition in a fresh world, does one operation and compares the
 * outcome. In that table only a busy application (cannotComplete) fails; a missing attribute, a
 * wrongly typed value, a closed window or another error code reads as absent. Further tests cover
 * window number zero, observer registration and the probe that asks whether Finder answers.
 */
#include "GlassmithWorld.h"

#include "Glassmith/discovery/AXUIElement.h"

#include <gtest/gtest.h>

#include <functional>

using namespace glassmith;
using namespace glassmith::test;
using lumenfly::AXAttributeValue;
using lumenfly::AXElement;
namespace Code = lumenfly::AXErrorCode;

namespace {

enum class Outcome { value, absent, failed };

// A result has two layers: an error outside, and inside it an optional that is empty when the
// application answered but had nothing to give. The outer layer has to be tested first, since a
// failed result has no optional to look into.
template <typename T>
Outcome outcomeOf(const AXResult<T>& result)
{
    if (!result)
        return Outcome::failed;
    return *result ? Outcome::value : Outcome::absent;
}

// A status has no inner optional, so a write or an action never comes out as absent.
Outcome outcomeOf(const AXStatus& status)
{
    return status ? Outcome::value : Outcome::failed;
}

// One application with one window.
struct OneWindow {
    OneWindow()
    {
        pid = world.launch(QStringLiteral("Mail"));
        windowID = world.window(pid, QStringLiteral("Inbox"));
        // The window has to exist by now, as the optional from windowElement() is dereferenced
        // unchecked.
        element = AXUIElement(&world.sim(), *world.sim().windowElement(windowID));
    }

    // Declared before `element`, which is given a pointer to its simulator: members are destroyed
    // in reverse order, so the world goes last.
    GlassmithWorld world;
    std::int32_t pid = 0;
    std::uint32_t windowID = 0;
    AXUIElement element;
};

class AXUIElementTest : public testing::Test, protected OneWindow {};

struct RuleCase {
    const char* name;
    // Runs before `read` and gets the raw handle, which is what the simulator's injection calls
    // take.
    std::function<void(OneWindow&, lumenfly::SimWindowSystem&, const AXElement&)> arrange;
    std::function<Outcome(const AXUIElement&)> read;
    Outcome expected;
};

TEST(AXUIElementRuleTest, OnlyAnApplicationThatCannotAnswerFails)
{
    // The returned lambda runs long after this call has ended, so it copies the attribute pointer
    // and the error. The pointer stays valid because the table passes string literals.
    const auto inject = [](const char* attribute, lumenfly::AXError error) {
        return [=](OneWindow&, lumenfly::SimWindowSystem& sim, const AXElement& window) {
            sim.injectError(window, QString::fromLatin1(attribute), error);
        };
    };
    const auto injectValue = [](const char* attribute, AXAttributeValue value) {
        return [=](OneWindow&, lumenfly::SimWindowSystem& sim, const AXElement& window) {
            sim.injectValue(window, QString::fromLatin1(attribute), value);
        };
    };
    const auto nothing = [](OneWindow&, lumenfly::SimWindowSystem&, const AXElement&) {};
    // Writes and actions are held to the same line: writing the read-only AXTitle or performing
    // the unsupported AXShowMenu still counts as a value, and only cannotComplete fails them. For
    // children, the one text member "x" beside a proper element makes the whole list absent; it is
    // not just left out.
    const RuleCase cases[] = {
        {"title present", nothing, [](const AXUIElement& e) { return outcomeOf(e.title()); }, Outcome::value},
        {"no title attribute", [](OneWindow& t, lumenfly::SimWindowSystem& sim, const AXElement&) { sim.retitle(t.windowID, std::nullopt); },
            [](const AXUIElement& e) { return outcomeOf(e.title()); }, Outcome::absent},
        {"closed window", [](OneWindow& t, lumenfly::SimWindowSystem& sim, const AXElement&) { sim.closeWindow(t.windowID); },
            [](const AXUIElement& e) { return outcomeOf(e.role()); }, Outcome::absent},
        {"minimised answered as text", injectValue("AXMinimized", "yes"),
            [](const AXUIElement& e) { return outcomeOf(e.isMinimized()); }, Outcome::absent},
        {"unsupported attribute", inject("AXSubrole", Code::attributeUnsupported),
            [](const AXUIElement& e) { return outcomeOf(e.subrole()); }, Outcome::absent},
        {"failure", inject("AXRole", Code::failure), [](const AXUIElement& e) { return outcomeOf(e.role()); }, Outcome::absent},
        {"busy position", inject("AXPosition", Code::cannotComplete),
            [](const AXUIElement& e) { return outcomeOf(e.position()); }, Outcome::failed},
        {"size answered as a point", injectValue("AXSize", lumenfly::AXValue::point(1, 2)),
            [](const AXUIElement& e) { return outcomeOf(e.size()); }, Outcome::absent},
        {"children with a non-element member", injectValue("AXChildren", AXAttributeValue::Array {AXElement {1, 1}, "x"}),
            [](const AXUIElement& e) { return outcomeOf(e.children()); }, Outcome::absent},
        {"busy window number", inject("#window", Code::cannotComplete),
            [](const AXUIElement& e) { return outcomeOf(e.windowID()); }, Outcome::failed},
        {"failed window number", inject("#window", Code::failure),
            [](const AXUIElement& e) { return outcomeOf(e.windowID()); }, Outcome::absent},
        {"write to a read-only attribute", nothing,
            [](const AXUIElement& e) { return outcomeOf(e.setAttribute(QStringLiteral("AXTitle"), "New")); }, Outcome::value},
        {"busy write", inject("AXMinimized", Code::cannotComplete),
            [](const AXUIElement& e) { return outcomeOf(e.setAttribute(QStringLiteral("AXMinimized"), true)); }, Outcome::failed},
        {"unsupported action", nothing,
            [](const AXUIElement& e) { return outcomeOf(e.performAction(QStringLiteral("AXShowMenu"))); }, Outcome::value},
        {"busy action", inject("AXRaise", Code::cannotComplete),
            [](const AXUIElement& e) { return outcomeOf(e.performAction(QStringLiteral("AXRaise"))); }, Outcome::failed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new world for each case, so that an injected error or a closed window cannot reach the
        // next one.
        OneWindow fresh;
        c.arrange(fresh, fresh.world.sim(), fresh.element.handle());
        EXPECT_EQ(c.read(fresh.element), c.expected);
    }
}

TEST_F(AXUIElementTest, WindowNumberZeroIsANumber)
{
    world.sim().injectValue(element.handle(), QStringLiteral("#window"), lumenfly::PValue(0));
    const auto number = element.windowID();
    // `*number` is the optional, so this asks whether a number is there and not whether it differs
    // from zero.
    ASSERT_TRUE(number && *number);
    EXPECT_EQ(**number, 0u);
}

TEST_F(AXUIElementTest, RegisteringANotificationTwiceIsFineAndABadObserverFails)
{
    const auto [error, observer] = world.sim().createObserver(pid, {});
    ASSERT_EQ(error, Code::success);
    EXPECT_TRUE(element.addNotification(observer, QStringLiteral("AXTitleChanged")));
    // The same observer and notification again: the repeat has to report success too.
    EXPECT_TRUE(element.addNotification(observer, QStringLiteral("AXTitleChanged")));
    // A number that createObserver() did not hand out here stands for the bad observer.
    const auto badObserver = element.addNotification(observer + 100, QStringLiteral("AXTitleChanged"));
    ASSERT_FALSE(badObserver);
    EXPECT_EQ(badObserver.error(), AccessibilityError::operationFailed);
}

struct CanaryCase {
    const char* name;
    bool hasFinder;
    int windows;
    // Makes the window at the front of the list busy, so it needs `windows` to be at least 1.
    bool firstRoleBusy;
    bool expected;
};

TEST(ProbeAXCanaryTest, AnswersWhetherFinderAnswers)
{
    const CanaryCase cases[] = {
        {"no Finder", false, 1, false, false},
        {"Finder without windows", true, 0, false, false},
        {"Finder with a window", true, 1, false, true},
        {"first window busy, second answers", true, 2, true, true},
        {"only window busy", true, 1, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GlassmithWorld world;
        // Without Finder an application of that name still runs and has a window, but it lacks the
        // bundle identifier. The probe must therefore not go by the name.
        const auto pid = world.launch(QStringLiteral("Finder"), c.hasFinder ? QStringLiteral("com.apple.finder") : QString());
        std::vector<std::uint32_t> windows;
        // Each new window is put in front, so front() is the one made last: for two windows the
        // list is "Folder 1", "Folder 0".
        for (int i = 0; i < c.windows; ++i)
            windows.insert(windows.begin(), world.window(pid, QStringLiteral("Folder %1").arg(i)));
        // Just one window is made busy. With two, the other still answers and the probe says true;
        // with one, nothing is left to answer and it says false.
        if (c.firstRoleBusy)
            world.sim().injectError(*world.sim().windowElement(windows.front()), QStringLiteral("AXRole"), Code::cannotComplete);
        EXPECT_EQ(probeAXCanary(world.sim(), world.desktop.workspace()), c.expected);
    }
}

} // namespace
