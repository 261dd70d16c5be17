/*
 * Runs window discovery against a simulated window system and a simulated clock, and checks what
 * it finds, what it logs and which calls it makes to reach the result. A test sets up applications
 * and windows in the world, starts a discovery for one process, and compares the returned windows
 * with the recorded accessibility calls, the listing requests and the log lines. Discovery and
 * repository share the world's context. A test that needs windows to be already known merges a
 * first result into the repository itself before it discovers again. Counters and logs run on
 * within a world, so a test clears them or notes their value just before the step it measures.
 */
#include "GlassmithWorld.h"

#include "Glassmith/discovery/WindowDiscovery.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace glassmith;
using namespace glassmith::test;
using lumenfly::Seconds;
using lumenfly::SimWindowSystem;

namespace {

// Holds one launched application and one discovery per test. The members are built in the order
// they are declared, so the world must stay first: the repository and the discovery take its
// context, and they are destroyed before it.
class WindowDiscoveryTest : public testing::Test {
protected:
    WindowDiscoveryTest()
    {
        // The hung-application tests count in units of this 2 s time-out. Changing it changes
        // their expected durations.
        world.sim().setMessagingTimeout(world.sim().systemWideElement(), 2.0f);
        // The log is for the calls discovery makes, not the set-up's.
        world.sim().clearCallLog();
        pid = world.launch(QStringLiteral("Mail"));
    }

    // A run that yields no value comes back as an empty list here. Where that difference matters,
    // call world.run directly and check the result, as the test without capture does.
    std::vector<CapturedWindow> discoverAll(std::int32_t owner)
    {
        return world.run(discovery.discoverAll(world.application(owner))).value_or(std::vector<CapturedWindow>());
    }
    std::vector<CapturedWindow> discoverNew(std::int32_t owner)
    {
        return world.run(discovery.discoverNew(world.application(owner))).value_or(std::vector<CapturedWindow>());
    }
    // Keeps the order of the windows, so comparing ids also checks the order in which discovery
    // returns them.
    static std::vector<std::uint32_t> idsOf(const std::vector<CapturedWindow>& windows)
    {
        std::vector<std::uint32_t> ids;
        for (const auto& window : windows)
            ids.push_back(window.id);
        return ids;
    }
    WindowSet asSet(const std::vector<CapturedWindow>& windows) { return WindowSet(windows); }

    GlassmithWorld world;
    std::shared_ptr<WindowRepository> repository = std::make_shared<WindowRepository>(world.context);
    WindowDiscovery discovery {world.context, repository};
    // Set in the constructor body, because launching needs the finished world.
    std::int32_t pid = 0;
};

TEST_F(WindowDiscoveryTest, ListedWindowsFirstThenTheOnesOnlyAccessibilityFinds)
{
    const auto shown = world.window(pid, QStringLiteral("Inbox"), {0, 25, 1440, 875});
    auto minimisedSpec = GlassmithWorld::spec(pid, QStringLiteral("Draft"));
    minimisedSpec.isMinimized = true;
    const auto minimised = world.desktop.createWindow(minimisedSpec);
    // A window on a second space that is not minimised. It must not be reported, unlike the
    // minimised one.
    auto elsewhereSpec = GlassmithWorld::spec(pid, QStringLiteral("Elsewhere"));
    elsewhereSpec.space = world.desktop.addSpace();
    world.desktop.createWindow(elsewhereSpec);
    world.desktop.makeGhostWindow(GlassmithWorld::spec(pid, QStringLiteral("Ghost")));

    const auto found = discoverAll(pid);

    // The listed window comes before the minimised one, which only the accessibility pass adds.
    // Neither the window on the other space nor the ghost is in the list.
    EXPECT_EQ(idsOf(found), (std::vector<std::uint32_t> {shown, minimised}));
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].title, QStringLiteral("Inbox"));
    EXPECT_TRUE(found[0].isVisible);
    EXPECT_EQ(found[0].bounds, (lumenfly::RectF {0, 25, 1440, 875}));
    EXPECT_EQ(found[0].owningDisplayID, 1u);
    EXPECT_EQ(found[0].desktopSpace, std::int64_t(SimWindowSystem::firstSpace));
    EXPECT_EQ(found[0].closeButton, (AXUIElement {&world.sim(), *world.sim().closeButtonElement(shown)}));
    // The simulated image carries the number of the window it was taken from, so this shows that
    // the preview belongs to the right window.
    EXPECT_EQ(SimWindowSystem::windowNumberIn(*found[0].cachedPreview), shown);
    EXPECT_TRUE(found[1].isMinimized);
    EXPECT_EQ(found[1].ownerBundleID, QStringLiteral("com.example.Mail"));
    // Exact equality works because the time is simulated and stands where discovery left it.
    EXPECT_EQ(found[1].creationTime, world.executor.clock().now());

    const auto sck = world.linesWith(QStringLiteral("SCK discovery complete"));
    const auto ax = world.linesWith(QStringLiteral("AX discovery complete"));
    ASSERT_EQ(sck.size(), 1u);
    ASSERT_EQ(ax.size(), 1u);
    // Each pass counts its own finds only: one from the listing and one from accessibility,
    // although the listed window is visible to accessibility too.
    EXPECT_EQ(sck[0].context, QStringLiteral("pid=%1, found=1").arg(pid));
    EXPECT_EQ(ax[0].context, QStringLiteral("pid=%1, found=1").arg(pid));
    // The first message is also the beginning of the second, so a count of one for each holds only
    // when linesWith compares the whole message.
    EXPECT_EQ(world.linesWith(QStringLiteral("Rejecting ghost window")).size(), 1u);
    EXPECT_EQ(world.linesWith(QStringLiteral("Rejecting ghost window with stale space ID")).size(), 1u);

    // Accessibility calls can block until they time out, so each recorded call has to come from
    // the discovery queue. A failure prints the call and its attribute.
    for (const auto& call : world.sim().callLog())
        EXPECT_EQ(call.queue, WindowDiscovery::queueLabel) << call.call.toStdString() << ' ' << call.attribute.toStdString();
}

TEST_F(WindowDiscoveryTest, FastPathAsksNoApplicationWhenNothingIsNew)
{
    world.window(pid, QStringLiteral("Inbox"));
    auto minimisedSpec = GlassmithWorld::spec(pid, QStringLiteral("Draft"));
    minimisedSpec.isMinimized = true;
    world.desktop.createWindow(minimisedSpec);
    // Both windows are stored now, which is what lets the next discoverNew find nothing uncached.
    repository->merge(pid, asSet(discoverAll(pid)));
    world.sim().clearCallLog();
    world.lines.clear();
    // The request counter is not reset with the logs, so the test compares it with this earlier
    // value.
    const int requests = world.sim().shareableContentRequests();

    EXPECT_TRUE(discoverNew(pid).empty());
    // The fast path decides from window ids alone: no accessibility call and no new listing
    // request, just the one log line.
    EXPECT_TRUE(world.sim().callLog().empty());
    EXPECT_EQ(world.sim().shareableContentRequests(), requests);
    ASSERT_EQ(world.lines.size(), 1u);
    EXPECT_EQ(world.lines[0].message, QStringLiteral("discoverNew fast-path: no uncached CG IDs"));
    EXPECT_EQ(world.lines[0].context, QStringLiteral("pid=%1, cached=2").arg(pid));

    // One unknown id is enough to leave the fast path. The result then holds that window alone,
    // not the two already stored.
    const auto added = world.window(pid, QStringLiteral("New message"));
    EXPECT_EQ(idsOf(discoverNew(pid)), std::vector<std::uint32_t> {added});
    EXPECT_EQ(world.linesWith(QStringLiteral("SCK new-window discovery complete")).size(), 1u);
}

TEST_F(WindowDiscoveryTest, AProcessWithoutListedWindowsTakesNoFastPath)
{
    // With no listed windows there is no uncached id either, yet this must not count as nothing
    // new: the process may have windows that only accessibility can see. So the listing is
    // requested once and the accessibility pass runs to its end.
    EXPECT_TRUE(discoverNew(pid).empty());
    EXPECT_EQ(world.sim().shareableContentRequests(), 1);
    EXPECT_EQ(world.linesWith(QStringLiteral("AX new-window discovery complete")).size(), 1u);
}

TEST_F(WindowDiscoveryTest, ListingLaterThanItsTimeOutLeavesTheWindowsToAccessibility)
{
    const auto shown = world.window(pid, QStringLiteral("Inbox"));
    // Longer than discovery waits for the listing, so the window has to come from the
    // accessibility pass.
    world.sim().setShareableContentLatency(Seconds(12));
    const auto start = world.executor.clock().uptime();

    const auto found = discoverAll(pid);

    EXPECT_EQ(idsOf(found), std::vector<std::uint32_t> {shown});
    // Discovery does not return before the 12 s of the late listing are over, and still logs no
    // completed listing pass.
    EXPECT_GE(world.executor.clock().uptime() - start, Seconds(12));
    EXPECT_TRUE(world.linesWith(QStringLiteral("SCK discovery complete")).empty());
    EXPECT_EQ(world.linesWith(QStringLiteral("AX discovery complete")).size(), 1u);
}

// One world per pass: a second world would take over the module's log handler from the first.
TEST(WindowDiscoveryWithoutCaptureTest, HeadlessOrRefusedCaptureUsesAccessibilityOnly)
{
    // Each pass leaves exactly one reason to skip capture. Headless runs with capture allowed, and
    // the other runs with a module that is not headless but has capture refused.
    for (const bool isHeadless : {true, false}) {
        SCOPED_TRACE(isHeadless ? "headless" : "capture refused");
        GlassmithWorld world;
        const auto owner = world.launch(QStringLiteral("Mail"));
        const auto window = world.window(owner, QStringLiteral("Inbox"));
        world.context.setModuleHeadless(isHeadless);
        world.sim().setScreenCaptureAllowed(isHeadless);
        auto repository = std::make_shared<WindowRepository>(world.context);
        WindowDiscovery discovery(world.context, repository);
        const auto found = world.run(discovery.discoverAll(world.application(owner)));
        // Tells a run that gave no value from one that found nothing.
        ASSERT_TRUE(found);
        ASSERT_EQ(found->size(), 1u);
        EXPECT_EQ(found->front().id, window);
        EXPECT_FALSE(found->front().cachedPreview);
        // The listing is not requested at all, rather than requested and then failing.
        EXPECT_EQ(world.sim().shareableContentRequests(), 0);
        EXPECT_TRUE(world.linesWith(QStringLiteral("SCK discovery complete")).empty());
        EXPECT_EQ(world.linesWith(QStringLiteral("AX discovery complete")).size(), 1u);
    }
}

TEST_F(WindowDiscoveryTest, TwoElementsWithOneWindowNumberGiveOneWindow)
{
    // Headless leaves only the accessibility pass, where the two elements meet.
    world.context.setModuleHeadless(true);
    const auto first = world.window(pid, QStringLiteral("Inbox"));
    const auto second = world.window(pid, QStringLiteral("Draft"), {200, 200, 800, 600});
    // The value under "#window" is what the element reports as its window number, so the second
    // element now claims the number of the first.
    world.sim().injectValue(*world.sim().windowElement(second), QStringLiteral("#window"), lumenfly::PValue(first));

    EXPECT_EQ(idsOf(discoverAll(pid)), std::vector<std::uint32_t> {first});
}

TEST_F(WindowDiscoveryTest, TitleComesFromTheWindowServerOnlyWhenAccessibilityHasNone)
{
    // An empty accessibilityTitle means that reading the attribute fails with noValue. The window
    // server's title is "Inbox" in both cases, so the expected text shows which source was used.
    struct TitleCase {
        const char* name;
        std::optional<lumenfly::AXAttributeValue> accessibilityTitle;
        QString expected;
    };
    const TitleCase cases[] = {
        {"accessibility title", lumenfly::AXAttributeValue(lumenfly::PValue(QStringLiteral("Inbox - 3 unread"))),
            QStringLiteral("Inbox - 3 unread")},
        {"no accessibility title", std::nullopt, QStringLiteral("Inbox")},
    };
    world.context.setModuleHeadless(true);
    const auto windowID = world.window(pid, QStringLiteral("Inbox"));
    const auto element = *world.sim().windowElement(windowID);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Injections last until they are cleared, so without this the title of the first case
        // would still be there in the next.
        world.sim().clearInjections();
        if (c.accessibilityTitle)
            world.sim().injectValue(element, QStringLiteral("AXTitle"), *c.accessibilityTitle);
        else
            world.sim().injectError(element, QStringLiteral("AXTitle"), lumenfly::AXErrorCode::noValue);
        const auto found = discoverAll(pid);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found.front().title, c.expected);
    }
}

TEST_F(WindowDiscoveryTest, AListedWindowWithoutButtonsComesBackThroughAccessibility)
{
    auto spec = GlassmithWorld::spec(pid, QStringLiteral("Palette"));
    // With neither button the listing pass turns the window down, although its role and subrole
    // are those of a standard window.
    spec.hasCloseButton = false;
    spec.hasMinimizeButton = false;
    const auto palette = world.desktop.createWindow(spec);

    const auto found = discoverAll(pid);

    EXPECT_EQ(idsOf(found), std::vector<std::uint32_t> {palette});
    // The listing pass reports nothing found, so the one window in the result came from the
    // accessibility pass.
    EXPECT_EQ(world.linesWith(QStringLiteral("SCK discovery complete"))[0].context, QStringLiteral("pid=%1, found=0").arg(pid));
    const auto details = world.linesWith(QStringLiteral("SCK→AX match details"));
    ASSERT_EQ(details.size(), 1u);
    EXPECT_EQ(details[0].context,
        QStringLiteral("id=%1, role=AXWindow, subrole=AXStandardWindow, closeBtn=false, minBtn=false").arg(palette));
    EXPECT_FALSE(found[0].closeButton);
}

TEST_F(WindowDiscoveryTest, StoredWindowsKeepTheirTimesAndFreshPreviews)
{
    const auto windowID = world.window(pid, QStringLiteral("Inbox"));
    repository->merge(pid, asSet(discoverAll(pid)));
    // Taken after the first discovery and before the clock moves, so it equals the times stored
    // with the window.
    const auto firstSeen = world.executor.clock().now();
    const auto captures = world.sim().captureRequests().size();
    // After 10 s the stored preview still counts as fresh, so the second discovery must add no
    // capture request.
    world.executor.advance(Seconds(10));

    const auto again = discoverAll(pid);
    ASSERT_EQ(again.size(), 1u);
    // The clock now reads 10 s more than firstSeen. Equality means the stored times were carried
    // over instead of being set again.
    EXPECT_EQ(again[0].creationTime, firstSeen);
    EXPECT_EQ(again[0].lastInteractionTime, firstSeen);
    EXPECT_EQ(again[0].previewTimestamp, firstSeen);
    EXPECT_EQ(world.sim().captureRequests().size(), captures);

    world.executor.advance(Seconds(25));
    // 35 s after the first sight a new capture is impossible. The old preview must then stay,
    // together with its old timestamp, instead of being lost.
    world.sim().setScreenCaptureAllowed(false);
    const auto stale = discoverAll(pid);
    ASSERT_EQ(stale.size(), 1u);
    EXPECT_EQ(stale[0].previewTimestamp, firstSeen);
    EXPECT_EQ(SimWindowSystem::windowNumberIn(*stale[0].cachedPreview), windowID);
}

// A hung application costs each discovery a few time-outs and no more, and keeps its windows.
TEST_F(WindowDiscoveryTest, AHungApplicationDelaysOthersOnlyByItsTimeOuts)
{
    const auto hung = world.launch(QStringLiteral("Hung"));
    world.window(hung, QStringLiteral("Spinning"));
    world.window(hung, QStringLiteral("Beach ball"));
    // The windows have to be stored while the application still answers, because the end of the
    // test checks that they outlast the hang.
    repository->merge(hung, asSet(discoverAll(hung)));
    ASSERT_EQ(repository->windowsForPID(hung).size(), 2u);
    const auto healthy = world.window(pid, QStringLiteral("Inbox"));
    world.desktop.hangApp(hung);
    world.sim().clearCallLog();
    const auto start = world.executor.clock().uptime();

    // Both discoveries are started before the clock runs, the hung one first, so the healthy
    // application's work queues behind the time-outs.
    const auto hungFound = lumenfly::test::store(discovery.discoverAll(world.application(hung)));
    const auto healthyFound = lumenfly::test::store(discovery.discoverAll(world.application(pid)));
    ASSERT_TRUE(world.executor.runUntil([&] { return *hungFound && *healthyFound; }, Seconds(60)));

    EXPECT_TRUE((*hungFound)->empty());
    EXPECT_EQ(idsOf(**healthyFound), std::vector<std::uint32_t> {healthy});
    EXPECT_LE(world.executor.clock().uptime() - start, Seconds(20));
    // The application has two windows but is asked for a subrole just once, so the delay does not
    // grow with the number of its windows.
    EXPECT_EQ(world.callsTo(hung, QStringLiteral("AXSubrole")), 1);

    // Merging an empty result must not remove what is stored, and the purge must not take silence
    // for a closed window: both windows are still returned.
    repository->merge(hung, asSet(**hungFound));
    EXPECT_EQ(repository->purgeInvalidWindows(hung).size(), 2u);
}

// Each listed window of a hung application costs a 2 s time-out on the serial discovery queue.
// The build's 10 s deadline stops new windows starting, so of ten only the eight queued by then
// are tried (16 s), and the accessibility pass adds two time-outs.
TEST_F(WindowDiscoveryTest, BuildingHungWindowsStopsAtTheBuildDeadline)
{
    // Ten windows at 2 s each would need 20 s, twice the build deadline, so the deadline has to
    // cut in.
    for (int index = 0; index < 10; ++index)
        world.window(pid, QStringLiteral("Window %1").arg(index));
    world.desktop.hangApp(pid);
    const auto start = world.executor.clock().uptime();

    EXPECT_TRUE(discoverAll(pid).empty());
    // 8 windows at 2 s make 16 s, and two more time-outs make 20 s. Without the deadline it would
    // be 24 s. The check is exact, so one more or one fewer blocking call to the hung application
    // shows up here.
    EXPECT_EQ(world.executor.clock().uptime() - start, Seconds(20));
}

// Its owner drops the discovery while one is under way: what is pending ends with nothing found,
// and no application is asked and nothing logged once it is gone.
TEST_F(WindowDiscoveryTest, DroppedWhileDiscoveringItAsksNothingMore)
{
    struct PendingCase {
        const char* name;
        bool isHeadless;
        // How far the discovery gets before its owner drops it.
        std::function<void()> getUnderWay;
    };
    // The listing takes 5 s, so after 1 s the first case is still waiting for it. The headless
    // cases skip the listing: one is dropped before the clock has run at all, the other as soon as
    // the first close button has been read, with windows still left to build.
    const PendingCase cases[] = {
        {"waiting for the listing", false, [&] { world.executor.advance(Seconds(1)); }},
        {"waiting for the discovery queue", true, [] {}},
        {"between two windows", true,
            [&] { world.executor.runUntil([&] { return world.callsTo(pid, QStringLiteral("AXCloseButton")) == 1; }, Seconds(60)); }},
    };
    world.window(pid, QStringLiteral("Inbox"));
    world.window(pid, QStringLiteral("Draft"), {200, 200, 800, 600});
    world.window(pid, QStringLiteral("Sent"), {300, 300, 800, 600});
    world.sim().setShareableContentLatency(Seconds(5));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        world.context.setModuleHeadless(c.isHeadless);
        // Held by pointer so that the test can destroy it in mid-discovery. The fixture's own
        // discovery stays idle.
        auto owned = std::make_unique<WindowDiscovery>(world.context, repository);
        const auto found = lumenfly::test::store(owned->discoverAll(world.application(pid)));
        c.getUnderWay();
        // If the discovery had already finished, dropping it would prove nothing.
        ASSERT_FALSE(*found);

        owned.reset();
        // Whatever is recorded from here on happened after the drop. It also starts the next case
        // from zero, which the wait for exactly one AXCloseButton call relies on.
        world.sim().clearCallLog();
        world.lines.clear();
        // The pending result has to arrive even though its discovery is gone. A caller left
        // waiting would fail here after 60 simulated seconds.
        ASSERT_TRUE(world.executor.runUntil([&] { return found->has_value(); }, Seconds(60)));
        EXPECT_TRUE((*found)->empty());
        EXPECT_TRUE(world.sim().callLog().empty());
        EXPECT_TRUE(world.lines.empty());
    }
}

struct SCKWindowCase {
    const char* name;
    lumenfly::ShareableWindow window;
    bool expected;
    // A null context leaves the details of the log line unchecked; its message is still compared.
    const char* context;
};

TEST_F(WindowDiscoveryTest, ListedWindowTestAndItsVerdictLine)
{
    const lumenfly::ShareableApplication mail {QStringLiteral("Mail"), 412, QStringLiteral("com.apple.mail")};
    // A width of 100 is accepted and 99.5 is not, so the limit is inclusive. A missing owner does
    // not reject a window and is logged as "?". The last case puts "%3" and "%5" into the names:
    // filling the line with one arg call after another would replace them, so they must come out
    // unchanged, and 100000 must not turn into exponent form.
    const SCKWindowCase cases[] = {
        {"regular", {5, {0, 25, 1440, 875}, QStringLiteral("Inbox"), 0, true, mail}, true,
            "id=5, app=Mail, pid=412, title=Inbox, onScreen=true, layer=0, frame=(0.0, 25.0, 1440.0, 875.0)"},
        {"exactly 100 by 100", {6, {0, 0, 100, 100}, std::nullopt, 0, true, mail}, true,
            "id=6, app=Mail, pid=412, title=nil, onScreen=true, layer=0, frame=(0.0, 0.0, 100.0, 100.0)"},
        {"99.5 wide", {7, {0, 0, 99.5, 100}, std::nullopt, 0, true, mail}, false,
            "id=7, app=Mail, pid=412, title=nil, onScreen=true, layer=0, frame=(0.0, 0.0, 99.5, 100.0)"},
        {"above the normal layer", {8, {0, 0, 500, 500}, std::nullopt, 3, true, mail}, false, nullptr},
        {"off screen", {9, {0, 0, 500, 500}, std::nullopt, 0, false, mail}, false,
            "id=9, app=Mail, pid=412, title=nil, onScreen=false, layer=0, frame=(0.0, 0.0, 500.0, 500.0)"},
        {"no owner", {10, {0, 0, 500, 500}, QStringLiteral("T"), 0, true, std::nullopt}, true,
            "id=10, app=?, pid=?, title=T, onScreen=true, layer=0, frame=(0.0, 0.0, 500.0, 500.0)"},
        {"placeholders in names, round large numbers",
            {11, {0, 0, 100000, 2000}, QStringLiteral("Sale %5 off"), 0, true,
                lumenfly::ShareableApplication {QStringLiteral("Calc%3"), 50, QString()}},
            true, "id=11, app=Calc%3, pid=50, title=Sale %5 off, onScreen=true, layer=0, frame=(0.0, 0.0, 100000.0, 2000.0)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        world.lines.clear();
        EXPECT_EQ(discovery.isAcceptableSCKWindow(WindowPropertySource::from(c.window)), c.expected);
        // One verdict line per window, whether it is accepted or rejected.
        ASSERT_EQ(world.lines.size(), 1u);
        EXPECT_EQ(world.lines[0].message, c.expected ? QStringLiteral("SCK window accepted") : QStringLiteral("SCK window rejected"));
        if (c.context) {
            EXPECT_EQ(world.lines[0].context, QString::fromUtf8(c.context));
        }
    }
}

TEST_F(WindowDiscoveryTest, MatchingByNumberReadsNothingElse)
{
    const auto inbox = world.window(pid, QStringLiteral("Mail Inbox"), {100, 100, 800, 600});
    const auto other = world.window(pid, QStringLiteral("Notes"), {300, 300, 500, 400});
    const AXUIElement inboxElement {&world.sim(), *world.sim().windowElement(inbox)};
    const AXUIElement otherElement {&world.sim(), *world.sim().windowElement(other)};
    // The wrong element comes first, so simply taking the first one would fail.
    const std::vector<AXUIElement> elements {otherElement, inboxElement};

    WindowPropertySource source {inbox, {100, 100, 800, 600}, QStringLiteral("inbox mail"), 0, true, std::nullopt, std::nullopt};
    world.sim().clearCallLog();
    // The number settles the match. The only calls allowed are getWindow, so no title or frame is
    // read from the application.
    EXPECT_EQ(discovery.matchAXWindow(source, elements), inboxElement);
    for (const auto& call : world.sim().callLog())
        EXPECT_EQ(call.call, QStringLiteral("getWindow"));

    // A window missing from the application's list must not take the element of another window
    // that merely looks like it: actions on one would act on the other.
    source.windowID = 4242;
    // Title and frame still fit the inbox, but both elements report numbers and neither is 4242,
    // so nothing matches.
    EXPECT_EQ(discovery.matchAXWindow(source, elements), std::nullopt);
    source.title.reset();
    // Within 10 of the "Notes" frame in each value, which would be close enough for elements
    // without a number.
    source.frame = {310, 290, 490, 410};
    EXPECT_EQ(discovery.matchAXWindow(source, elements), std::nullopt);
}

TEST_F(WindowDiscoveryTest, ElementsWithoutANumberMatchByTitleOrFrame)
{
    const auto inbox = world.window(pid, QStringLiteral("Mail Inbox"), {100, 100, 800, 600});
    const auto other = world.window(pid, QStringLiteral("Notes"), {300, 300, 500, 400});
    const AXUIElement inboxElement {&world.sim(), *world.sim().windowElement(inbox)};
    const AXUIElement otherElement {&world.sim(), *world.sim().windowElement(other)};
    // Without a readable number the elements become open to the match by title or frame.
    for (const auto& element : {inboxElement, otherElement})
        world.sim().injectError(element.handle(), QStringLiteral("#window"), lumenfly::AXErrorCode::failure);
    const std::vector<AXUIElement> elements {otherElement, inboxElement};

    // The frame is far from both windows, so only the title can match. "inbox mail" finds "Mail
    // Inbox" although case and word order differ.
    WindowPropertySource source {4242, {0, 0, 10, 10}, QStringLiteral("inbox mail"), 0, true, std::nullopt, std::nullopt};
    EXPECT_EQ(discovery.matchAXWindow(source, elements), inboxElement);
    // With no title left to compare, the frame decides.
    source.title.reset();
    // Against {300, 300, 500, 400} each value is off by exactly 10, which still matches.
    source.frame = {310, 290, 490, 410};
    EXPECT_EQ(discovery.matchAXWindow(source, elements), otherElement);
    // Now x is off by 10.5 and the rest by 10 as before, and that one value is enough to lose the
    // match.
    source.frame = {310.5, 290, 490, 410};
    EXPECT_EQ(discovery.matchAXWindow(source, elements), std::nullopt);
}

} // namespace
