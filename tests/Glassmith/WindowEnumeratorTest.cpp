/*
 * Runs WindowEnumerator against a simulated desktop and checks which windows it accepts and how it
 * ties an accessibility element to a window number. A test starts with one launched process in
 * pid, creates windows there or in further processes, then bends what the simulation answers by
 * injecting values and errors or by hanging, moving or closing things. The first tests judge
 * accessibility attributes, then window-list descriptors, then both together with the visible
 * Spaces; later ones cover matching by title and frame, the search by remote token and the
 * validity check. Injections, the call log and the log lines belong to the shared world, so a test
 * clears them before it depends on a fresh state.
 */
#include "GlassmithWorld.h"

#include "Glassmith/discovery/WindowEnumerator.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace glassmith;
using namespace glassmith::test;
using lumenfly::AXAttributeValue;
using lumenfly::AXValue;
namespace Code = lumenfly::AXErrorCode;

namespace {

class WindowEnumeratorTest : public testing::Test {
protected:
    WindowEnumeratorTest() { pid = world.launch(QStringLiteral("Mail")); }

    // The lookup is dereferenced unchecked, so the window must still have an element in the
    // simulation. A test that closes its window therefore fetches the element beforehand.
    AXUIElement elementOf(std::uint32_t windowID) { return {&world.sim(), *world.sim().windowElement(windowID)}; }
    // Reads the window list anew at each call, so the descriptor shows the window as it is now.
    // Only windows of the process in pid are searched, and a number that is not found gives a
    // value-initialised descriptor instead of a failure.
    CGWindowDescriptor descriptorOf(std::uint32_t windowID)
    {
        for (const auto& descriptor : WindowServerBridge(world.context).cgWindowDescriptors(pid)) {
            if (descriptor.windowID == windowID)
                return descriptor;
        }
        return {};
    }

    // Must stay ahead of enumerator: members are built in declaration order, and enumerator takes
    // this world's context.
    GlassmithWorld world;
    WindowEnumerator enumerator {world.context};
    // Filled in the constructor body, once world exists. A test that judges another process's
    // window has to change it, because descriptorOf looks nowhere else.
    std::int32_t pid = 0;
};

// One row of injected answers, each a pair of attribute name and answer. An attribute named in
// neither list keeps the simulated window's own answer, so a row with both lists empty tests an
// ordinary window.
struct StandardCase {
    const char* name;
    std::vector<std::pair<const char*, AXAttributeValue>> values;
    std::vector<std::pair<const char*, lumenfly::AXError>> errors;
    bool expected;
};

TEST_F(WindowEnumeratorTest, StandardWindowTolerateBusyReadsExceptTheRole)
{
    // The role is the one attribute here whose busy read rejects the window; a busy subrole, size
    // and position together still pass. The size limit is inclusive: 99 by 500 fails on its width
    // alone, 100 by 100 passes. One coordinate that is not finite is enough to fail.
    const StandardCase cases[] = {
        {"plain window", {}, {}, true},
        {"busy role", {}, {{"AXRole", Code::cannotComplete}}, false},
        {"sheet role", {{"AXRole", "AXSheet"}}, {}, false},
        {"everything but the role busy", {},
            {{"AXSubrole", Code::cannotComplete}, {"AXSize", Code::cannotComplete}, {"AXPosition", Code::cannotComplete}}, true},
        {"dialog", {{"AXSubrole", "AXDialog"}}, {}, true},
        {"floating subrole", {{"AXSubrole", "AXFloatingWindow"}}, {}, false},
        {"no subrole", {}, {{"AXSubrole", Code::noValue}}, true},
        {"99 wide", {{"AXSize", AXValue::size(99, 500)}}, {}, false},
        {"exactly 100 by 100", {{"AXSize", AXValue::size(100, 100)}}, {}, true},
        {"position not a number", {{"AXPosition", AXValue::point(NAN, 0)}}, {}, false},
        {"position infinite", {{"AXPosition", AXValue::point(0, INFINITY)}}, {}, false},
    };
    const auto windowID = world.window(pid, QStringLiteral("Inbox"));
    const auto element = elementOf(windowID);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // All rows share one element, so without this the busy role of the second row would also
        // decide the rows after it.
        world.sim().clearInjections();
        for (const auto& [attribute, value] : c.values)
            world.sim().injectValue(element.handle(), QString::fromLatin1(attribute), value);
        for (const auto& [attribute, error] : c.errors)
            world.sim().injectError(element.handle(), QString::fromLatin1(attribute), error);
        EXPECT_EQ(enumerator.isStandardWindow(element), c.expected);
    }
}

// The frame, alpha and level go into the window's spec before it is created, so the enumerator
// meets them through the window list and not through injected answers.
struct CandidateCase {
    const char* name;
    lumenfly::RectF frame;
    double alpha;
    std::int32_t level;
    bool expected;
};

TEST_F(WindowEnumeratorTest, CandidateWindowsAreLargeOpaqueAndAtLeastNormalLevel)
{
    // The rows sit on both sides of each limit. Size is inclusive at 100, while alpha is exclusive
    // at 0.01: exactly 0.01 is turned away and 0.011 is kept. Level 0 and above pass, -20 does
    // not.
    const CandidateCase cases[] = {
        {"normal", {0, 0, 800, 600}, 1, 0, true},
        {"99 wide", {0, 0, 99, 600}, 1, 0, false},
        {"exactly 100 by 100", {0, 0, 100, 100}, 1, 0, true},
        {"alpha 0.01", {0, 0, 800, 600}, 0.01, 0, false},
        {"alpha 0.011", {0, 0, 800, 600}, 0.011, 0, true},
        {"below the normal level", {0, 0, 800, 600}, 1, -20, false},
        {"floating above it", {0, 0, 800, 600}, 1, 3, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto spec = GlassmithWorld::spec(pid, QStringLiteral("W"), c.frame);
        spec.alpha = c.alpha;
        spec.level = c.level;
        const auto windowID = world.desktop.createWindow(spec);
        // Windows of earlier rows stay in the same process, so the descriptor has to be picked by
        // number and not by its place in the list.
        EXPECT_EQ(enumerator.isCandidateCGWindow(windowID, descriptorOf(windowID)), c.expected);
    }
}

// One window's state and the verdict it should get. A null message means that the window is
// accepted without any log line.
struct GhostCase {
    const char* name;
    // shownSpace leaves the spec's own Space alone, otherSpace uses one added by the test, and
    // noSpace writes 0 into the spec.
    enum { shownSpace, otherSpace, noSpace } where;
    bool isGhost;
    bool isMinimized;
    bool isHidden;
    bool isMain;
    bool force;
    bool expected;
    const char* message;
};

TEST_F(WindowEnumeratorTest, GhostWindowsAreTurnedAway)
{
    // Neighbouring rows differ by few flags, so that each exception shows. A ghost on the shown
    // Space is rejected unless its application is hidden; a window on another desktop is rejected
    // unless it is minimised or forced; a window on no Space is kept when it is main. The three
    // rejections log three different messages, which tells the paths apart.
    const GhostCase cases[] = {
        {"on screen", GhostCase::shownSpace, false, false, false, false, false, true, nullptr},
        {"ghost on the shown Space", GhostCase::shownSpace, true, false, false, false, false, false, "Rejecting ghost window"},
        {"ghost of a hidden application", GhostCase::shownSpace, true, false, true, false, false, true, nullptr},
        {"minimised on the shown Space", GhostCase::shownSpace, false, true, false, false, false, true, nullptr},
        {"on another desktop", GhostCase::otherSpace, false, false, false, false, false, false,
            "Rejecting ghost window with stale space ID"},
        {"on another desktop, forced", GhostCase::otherSpace, false, false, false, false, true, true, nullptr},
        {"minimised on another desktop", GhostCase::otherSpace, false, true, false, false, false, true, nullptr},
        {"on no Space, main", GhostCase::noSpace, false, false, false, true, false, true, nullptr},
        {"on no Space, not main", GhostCase::noSpace, false, false, false, false, false, false,
            "Window rejected by acceptance criteria"},
    };
    // Visible Spaces are worked out from the window list. This ordinary window keeps the first
    // Space in that set when a row's own window is hidden, a ghost or elsewhere, and it has its
    // own process so that hiding a row's owner leaves it alone.
    const auto anchor = world.window(world.launch(QStringLiteral("Anchor")), QStringLiteral("Keeps the Space shown"));
    static_cast<void>(anchor);
    const auto otherSpace = world.desktop.addSpace();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        world.lines.clear();
        // Hiding acts on a whole process, so a shared owner would carry the hidden state of one
        // row into the next.
        const auto owner = world.launch(QStringLiteral("Owner"));
        auto spec = GlassmithWorld::spec(owner, QStringLiteral("W"));
        spec.isMinimized = c.isMinimized;
        spec.isMain = c.isMain;
        if (c.where == GhostCase::otherSpace)
            spec.space = otherSpace;
        if (c.where == GhostCase::noSpace)
            spec.space = 0;
        const auto windowID = c.isGhost ? world.desktop.makeGhostWindow(spec) : world.desktop.createWindow(spec);
        if (c.isHidden)
            world.desktop.hideApp(owner);
        // descriptorOf searches the process in pid. Left at the fixture's process, it would hand
        // the enumerator an empty descriptor.
        pid = owner;
        const auto visible = WindowServerBridge(world.context).visibleSpaceIDs();
        EXPECT_EQ(enumerator.shouldAcceptWindow(elementOf(windowID), windowID, descriptorOf(windowID),
                      world.application(owner), visible, c.force),
            c.expected);
        if (c.message) {
            // Asserted, not expected, because front() on an empty vector is undefined. A failure
            // here ends the whole test, including the rows still to come.
            ASSERT_EQ(world.lines.size(), 1u);
            EXPECT_EQ(world.lines.front().message, QString::fromUtf8(c.message));
        } else {
            EXPECT_TRUE(world.lines.empty());
        }
    }
}

TEST_F(WindowEnumeratorTest, RejectionLinesNameTheWindowAndApplication)
{
    const auto anchor = world.window(pid, QStringLiteral("Shown"));
    static_cast<void>(anchor);
    auto spec = GlassmithWorld::spec(pid, QStringLiteral("Ghost"));
    const auto ghost = world.desktop.makeGhostWindow(spec);
    // The same spec is used again with just the Space changed, so both windows bear the same title
    // and the log lines can be told apart by number alone.
    spec.space = 0;
    const auto nowhere = world.desktop.createWindow(spec);
    const auto visible = WindowServerBridge(world.context).visibleSpaceIDs();
    // The verdicts are ignored, since the subject is the log. The first call fails as a ghost and
    // names the application; the second fails the acceptance criteria and lists the on-screen flag
    // and an empty set of Spaces.
    enumerator.shouldAcceptWindow(elementOf(ghost), ghost, descriptorOf(ghost), world.application(pid), visible, false);
    enumerator.shouldAcceptWindow(elementOf(nowhere), nowhere, descriptorOf(nowhere), world.application(pid), visible, false);
    ASSERT_EQ(world.lines.size(), 2u);
    EXPECT_EQ(world.lines[0].context, QStringLiteral("id=%1, app=Mail").arg(ghost));
    EXPECT_EQ(world.lines[1].context, QStringLiteral("id=%1, onScreen=false, spaces=[]").arg(nowhere));
}

TEST(TitlesSimilarTest, SameWordsOrContainment)
{
    struct Case {
        const char* first;
        const char* second;
        bool expected;
    };
    // Word order and letter case do not count, and either title may contain the other. The
    // ten-word rows bracket the limit for shared words: nine in common (a to i) are enough, eight
    // (a to h) are not. Two empty titles count as similar.
    const Case cases[] = {
        {"Mail Inbox", "inbox mail", true},
        {"Notes", "Notes - Shopping", true},
        {"Notes - Shopping", "notes", true},
        {"Alpha Beta", "Gamma", false},
        {"a b c d e f g h i j", "a b c d e f g h i x", true},
        {"a b c d e f g h i j", "a b c d e f g h x y", false},
        {"", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " / " + c.second);
        EXPECT_EQ(WindowEnumerator::titlesSimilar(QString::fromUtf8(c.first), QString::fromUtf8(c.second)), c.expected);
    }
}

TEST_F(WindowEnumeratorTest, ExactTitleBeatsFrameBeatsContainment)
{
    const auto windowID = world.window(pid, QStringLiteral("Report"), {50, 60, 700, 500});
    const auto element = elementOf(windowID);
    // The padding and the newline check that titles are trimmed on both sides, since the
    // descriptor meant to match has a trailing space of its own.
    world.sim().injectValue(element.handle(), QStringLiteral("AXTitle"), "  Report\n");
    // Differs from the element's frame by 1, 1, 1 and 2, which still counts as the same frame. The
    // descriptor offByThree is 3 away in x alone and does not.
    const CGWindowDescriptor byFrame {1, QStringLiteral("Something else"), {51, 61, 701, 502}, pid, 0, 1, true};
    const CGWindowDescriptor byTitle {2, QStringLiteral("Report "), {0, 0, 10, 10}, pid, 0, 1, true};
    const CGWindowDescriptor byContainment {3, QStringLiteral("Annual REPORT draft"), {0, 0, 10, 10}, pid, 0, 1, true};
    const CGWindowDescriptor offByThree {4, QStringLiteral("Other"), {53, 60, 700, 500}, pid, 0, 1, true};

    // The winner is never first by luck of the list: title wins from second place, then frame wins
    // from second place. With the frame 3 off, containment decides, ignoring case. In the last
    // call the third argument excludes number 2, and nothing is left to match.
    EXPECT_EQ(enumerator.matchWindowID(element, {byFrame, byTitle, byContainment}, {}), 2u);
    EXPECT_EQ(enumerator.matchWindowID(element, {byContainment, byFrame}, {}), 1u);
    EXPECT_EQ(enumerator.matchWindowID(element, {byContainment, offByThree}, {}), 3u);
    EXPECT_EQ(enumerator.matchWindowID(element, {byTitle}, {2}), std::nullopt);

    // Now the element and the descriptor have equal frames of zero size. With the title unreadable
    // the frame is the sole clue, and an empty frame must not identify a window.
    world.sim().injectValue(element.handle(), QStringLiteral("AXSize"), AXValue::size(0, 0));
    const CGWindowDescriptor zero {5, QStringLiteral("Zero"), {50, 60, 0, 0}, pid, 0, 1, true};
    world.sim().injectError(element.handle(), QStringLiteral("AXTitle"), Code::noValue);
    EXPECT_EQ(enumerator.matchWindowID(element, {zero}, {}), std::nullopt);
}

TEST_F(WindowEnumeratorTest, WindowNumberOfZeroFallsBackToMatching)
{
    const auto windowID = world.window(pid, QStringLiteral("Draft"));
    const auto element = elementOf(windowID);
    // No descriptors are passed, so the number can come only from the element's own answer.
    EXPECT_EQ(enumerator.windowID(element, {}, {}), windowID);
    // The read succeeds but yields 0, which is not taken as a window number. The enumerator then
    // has to find the window among the descriptors it is given.
    world.sim().injectValue(element.handle(), QStringLiteral("#window"), lumenfly::PValue(0));
    EXPECT_EQ(enumerator.windowID(element, {descriptorOf(windowID)}, {}), windowID);
}

TEST_F(WindowEnumeratorTest, RemoteTokensFindWindowsTheApplicationDoesNotList)
{
    const auto shown = world.window(pid, QStringLiteral("Shown"));
    auto elsewhere = GlassmithWorld::spec(pid, QStringLiteral("Elsewhere"));
    elsewhere.space = world.desktop.addSpace();
    const auto away = world.desktop.createWindow(elsewhere);
    auto tooFar = GlassmithWorld::spec(pid, QStringLiteral("Unreachable"));
    tooFar.space = elsewhere.space;
    // Just past the end of the search: 1000 candidates counted from zero end at 999, so this
    // window must be missing from both results below.
    tooFar.elementNumber = 1000;
    world.desktop.createWindow(tooFar);

    std::vector<AXUIElement> expected {elementOf(shown), elementOf(away)};
    EXPECT_EQ(enumerator.bruteForceWindowElements(pid), expected);
    // The application lists the newer window first; that order is kept, each element once.
    const auto front = world.window(pid, QStringLiteral("Front"));
    const std::vector<AXUIElement> all {elementOf(front), elementOf(shown), elementOf(away)};
    EXPECT_EQ(enumerator.allWindowElements(pid), all);
    // Two searches have run, one called directly and one inside allWindowElements, with 1000
    // subrole reads each. Finding windows early does not shorten a search.
    EXPECT_EQ(world.callsTo(pid, QStringLiteral("AXSubrole")), 2000);
}

TEST_F(WindowEnumeratorTest, WithoutRemoteTokensNoneIsTried)
{
    const auto shown = world.window(pid, QStringLiteral("Shown"));
    world.sim().setRemoteTokensAvailable(false);
    // Creating the window may leave calls in the log; from here on it holds what the enumerator
    // does.
    world.sim().clearCallLog();

    EXPECT_TRUE(enumerator.bruteForceWindowElements(pid).empty());
    EXPECT_EQ(enumerator.allWindowElements(pid), std::vector<AXUIElement> {elementOf(shown)});
    // An empty result could also come from tokens that were tried and failed. The log shows that
    // none was created.
    for (const auto& call : world.sim().callLog())
        EXPECT_NE(call.call, QStringLiteral("createWithRemoteToken"));
}

// A hung application answers every read only after the time-out; one read tells that much.
TEST_F(WindowEnumeratorTest, RemoteTokenSearchStopsAtTheFirstBusyAnswer)
{
    world.window(pid, QStringLiteral("Inbox"));
    world.desktop.hangApp(pid);
    world.sim().setMessagingTimeout(world.sim().systemWideElement(), 2.0f);
    const auto before = world.executor.clock().uptime();
    EXPECT_TRUE(enumerator.bruteForceWindowElements(pid).empty());
    EXPECT_EQ(world.callsTo(pid, QStringLiteral("AXSubrole")), 1);
    // Simulated time makes this exact. One time-out of 2 seconds passes, where waiting on all 1000
    // candidates would take 2000.
    EXPECT_EQ(world.executor.clock().uptime() - before, lumenfly::Seconds(2.0));
}

// A busy application is not one whose windows are gone.
TEST_F(WindowEnumeratorTest, ElementValidity)
{
    const auto windowID = world.window(pid, QStringLiteral("Inbox"));
    const auto element = elementOf(windowID);
    EXPECT_TRUE(enumerator.isValidElement(element, false, false));

    world.desktop.hangApp(pid);
    EXPECT_TRUE(enumerator.isValidElement(element, false, false));
    world.desktop.hangApp(pid, false);

    // Without a position the check cannot settle on geometry and has to ask further. The process
    // read is then busy, which is logged once but still leaves the element valid.
    world.sim().injectError(element.handle(), QStringLiteral("AXPosition"), Code::noValue);
    world.sim().injectError(element.handle(), QStringLiteral("#pid"), Code::cannotComplete);
    EXPECT_TRUE(enumerator.isValidElement(element, false, false));
    EXPECT_EQ(world.linesWith(QStringLiteral("isValidElement validation failed")).size(), 1u);
    world.sim().clearInjections();

    world.sim().clearCallLog();
    // Either flag alone answers true before any accessibility call is made, even for a closed
    // window. With both false the same element is asked about and found invalid.
    world.desktop.closeWindow(windowID);
    EXPECT_TRUE(enumerator.isValidElement(element, true, false));
    EXPECT_TRUE(enumerator.isValidElement(element, false, true));
    EXPECT_TRUE(world.sim().callLog().empty());
    EXPECT_FALSE(enumerator.isValidElement(element, false, false));
}

// The second window-number read is the first of the listed windows: the application hangs between
// the element's own read and the comparison.
TEST_F(WindowEnumeratorTest, ElementIsKeptWhenItsApplicationHangsDuringTheCheck)
{
    const auto windowID = world.window(pid, QStringLiteral("Inbox"));
    const auto element = elementOf(windowID);
    // Forces the check past the geometry and on to comparing the element with the windows its
    // application lists.
    world.sim().injectError(element.handle(), QStringLiteral("AXPosition"), Code::noValue);
    int windowNumberReads = 0;
    world.sim().setCallHook([&](const lumenfly::SimWindowSystem::AXCall& call) {
        // The left side is tested first, so other calls do not advance the counter and the hang
        // falls exactly on the second window-number read.
        if (call.call == QLatin1String("getWindow") && ++windowNumberReads == 2)
            world.desktop.hangApp(pid);
    });
    EXPECT_TRUE(enumerator.isValidElement(element, false, false));
    // The hook refers to the local counter and must be gone before the test body returns.
    world.sim().setCallHook({});
    // Fewer reads would mean that the hang never happened, and more would mean that the check went
    // on asking after the busy answer.
    EXPECT_EQ(windowNumberReads, 2);
}

TEST_F(WindowEnumeratorTest, ElementWithoutGeometryIsValidWhileItsApplicationListsIt)
{
    const auto windowID = world.window(pid, QStringLiteral("Inbox"));
    const auto element = elementOf(windowID);
    world.sim().injectError(element.handle(), QStringLiteral("AXPosition"), Code::noValue);
    EXPECT_TRUE(enumerator.isValidElement(element, false, false));
    // The window still exists, but on a Space that is not shown its application no longer lists
    // it. With no position either, nothing vouches for the element.
    world.sim().moveToSpace(windowID, world.desktop.addSpace());
    EXPECT_FALSE(enumerator.isValidElement(element, false, false));
}

} // namespace
