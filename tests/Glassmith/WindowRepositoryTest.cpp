/*
 * Checks how WindowRepository stores captured windows by process, reports changes, ages previews
 * and drops windows that are gone. Values enter through merge, which compares them with what is
 * stored, and are read back through the queries or removed by suppression, purge or removal. Most
 * tests use hand-made window numbers, which suffice as long as nothing asks the element; the purge
 * tests need elements of simulated windows. Time comes from the world's executor, so preview age
 * and recency change when a test advances it.
 */
#include "GlassmithWorld.h"

#include "Glassmith/discovery/WindowRepository.h"

#include <gtest/gtest.h>

using namespace glassmith;
using namespace glassmith::test;
using lumenfly::Seconds;

namespace {

class WindowRepositoryTest : public testing::Test {
protected:
    // A window value whose element is the simulated window's own, so the purge can ask about it.
    CapturedWindow stored(std::int32_t pid, const QString& title)
    {
        const auto windowID = world.window(pid, title);
        return value(windowID, pid, title, {&world.sim(), *world.sim().windowElement(windowID)});
    }
    // Builds a window that need not exist on the desktop, with no element unless one is passed.
    // Both time stamps are the simulated time of the call, so two values differ in recency only if
    // the clock moves between them.
    CapturedWindow value(std::uint32_t id, std::int32_t pid, std::optional<QString> title, AXUIElement element = {})
    {
        const auto now = world.executor.clock().now();
        return CapturedWindow(id, std::move(title), QStringLiteral("com.example.app"), pid, {0, 0, 800, 600}, false,
            false, false, true, 1, 1, now, now, element, {}, std::nullopt, QStringLiteral("AXStandardWindow"));
    }
    // Reduces windows to a sorted set of numbers, so comparisons do not depend on the order in
    // which they are stored.
    std::set<std::uint32_t> idsOf(const WindowSet& windows)
    {
        std::set<std::uint32_t> ids;
        windows.forEach([&ids](const CapturedWindow& window) { ids.insert(window.id); });
        return ids;
    }
    std::set<std::uint32_t> storedIDs(std::int32_t pid) { return idsOf(WindowSet(repository.windowsForPID(pid))); }

    // Declared first because the repository takes its context and the process numbers below are
    // launched from it while the fixture is being built.
    GlassmithWorld world;
    WindowRepository repository {world.context};
    // Running processes: the repository stores nothing for one that has ended.
    const std::int32_t seven = world.launch(QStringLiteral("Seven"));
    const std::int32_t eight = world.launch(QStringLiteral("Eight"));
};

TEST_F(WindowRepositoryTest, MergeAddsAndReplacesButNeverRemoves)
{
    repository.merge(seven, {value(1, seven, QStringLiteral("A")), value(2, seven, QStringLiteral("B"))});
    // The first merge logs too; without this the line counts below would include it.
    world.lines.clear();

    auto renamed = value(2, seven, QStringLiteral("B2"));
    // Window 1 is missing from this batch and must still stay. The stored {1, 2} and the
    // discovered {2, 3} make three windows, which is the merged=3 in the log, with 3 added and 2
    // modified through its title.
    const auto report = repository.merge(seven, {renamed, value(3, seven, QStringLiteral("C"))});

    EXPECT_EQ(idsOf(report.added), std::set<std::uint32_t> {3});
    EXPECT_EQ(idsOf(report.modified), std::set<std::uint32_t> {2});
    EXPECT_TRUE(report.removed.empty());
    EXPECT_EQ(storedIDs(seven), (std::set<std::uint32_t> {1, 2, 3}));
    EXPECT_EQ(repository.windowWithID(2)->title, QStringLiteral("B2"));
    ASSERT_EQ(world.lines.size(), 2u);
    EXPECT_EQ(world.lines[0].message, QStringLiteral("Store merge result"));
    EXPECT_EQ(world.lines[0].context, QStringLiteral("pid=%1, old=2, discovered=2, merged=3").arg(seven));
    EXPECT_EQ(world.lines[1].message, QStringLiteral("Repository updated"));
    EXPECT_EQ(world.lines[1].context, QStringLiteral("pid=%1, added=1, removed=0, modified=1").arg(seven));

    world.lines.clear();
    // An empty batch is still logged as a merge, but the second line, about an update, appears
    // only when something changed.
    EXPECT_FALSE(repository.merge(seven, {}).hasChanges());
    ASSERT_EQ(world.lines.size(), 1u);
    EXPECT_EQ(world.lines[0].message, QStringLiteral("Store merge result"));
}

TEST_F(WindowRepositoryTest, IgnoredProcessesAreNotStored)
{
    repository.setIgnoredPIDs({seven});
    EXPECT_FALSE(repository.merge(seven, {value(1, seven, QStringLiteral("A"))}).hasChanges());
    EXPECT_TRUE(repository.windowsForPID(seven).empty());
    // Not even the merge line is written, so an ignored process is turned away before the merge
    // begins.
    EXPECT_TRUE(world.lines.empty());
}

TEST_F(WindowRepositoryTest, ARediscoveredWindowWithoutAPreviewKeepsTheStoredOne)
{
    repository.merge(seven, {value(1, seven, QStringLiteral("A"))});
    const QImage image = lumenfly::SimWindowSystem::imageFor(1);
    repository.storePreview(image, 1);
    const auto stamp = repository.windowWithID(1)->previewTimestamp;

    // This value carries no preview. Taking it over as it stands would lose the stored image, and
    // since title, flags and bounds are equal the report stays empty.
    const auto report = repository.merge(seven, {value(1, seven, QStringLiteral("A"))});
    EXPECT_FALSE(report.hasChanges());
    EXPECT_EQ(repository.previewForWindow(1), image);
    EXPECT_EQ(repository.windowWithID(1)->previewTimestamp, stamp);
}

TEST_F(WindowRepositoryTest, SuppressedWindowsStayOutUntilCleared)
{
    // A suppression belongs to a window number together with its process: number 4 is blocked for
    // one process and free for the other.
    repository.suppressWindow(4, seven);
    EXPECT_TRUE(repository.isSuppressed(4, seven));
    EXPECT_FALSE(repository.isSuppressed(4, eight));
    const auto report = repository.merge(seven, {value(4, seven, QStringLiteral("Closed")), value(5, seven, QStringLiteral("Open"))});
    EXPECT_EQ(idsOf(report.added), std::set<std::uint32_t> {5});
    EXPECT_EQ(storedIDs(seven), std::set<std::uint32_t> {5});

    // Suppressing a window that is already stored also takes it out at once.
    repository.suppressWindow(5, seven);
    EXPECT_TRUE(repository.windowsForPID(seven).empty());

    world.lines.clear();
    // Nothing is suppressed for this process, so nothing is logged. The next call does lift
    // suppressions and writes one line.
    repository.clearSuppressions(eight);
    EXPECT_TRUE(world.lines.empty());
    repository.clearSuppressions(seven);
    ASSERT_EQ(world.lines.size(), 1u);
    EXPECT_EQ(world.lines[0].context, QStringLiteral("pid=%1").arg(seven));
    // Clearing lets a window in again but does not bring one back: 4 returns because it is merged
    // anew, while 5 stays out until it is discovered again.
    repository.merge(seven, {value(4, seven, QStringLiteral("Closed"))});
    EXPECT_EQ(storedIDs(seven), std::set<std::uint32_t> {4});
}

TEST_F(WindowRepositoryTest, DiffWatchesTitleFlagsAndBoundsOnly)
{
    struct Case {
        const char* name;
        std::function<void(CapturedWindow&)> change;
        bool isModified;
    };
    // Each row changes one copy of a window whose title is absent. An empty QString is still a
    // title, so it differs from none. Windows are paired by number alone: a new process or element
    // under the same number is no change, and a new title there counts as modified, not as one
    // window removed and another added.
    const Case cases[] = {
        {"nothing", [](CapturedWindow&) {}, false},
        {"title absent to empty", [](CapturedWindow& w) { w.title = QString(); }, true},
        {"minimised", [](CapturedWindow& w) { w.isMinimized = true; }, true},
        {"full screen", [](CapturedWindow& w) { w.isFullscreen = true; }, true},
        {"owner hidden", [](CapturedWindow& w) { w.isOwnerHidden = true; }, true},
        {"moved", [](CapturedWindow& w) { w.bounds.origin.x += 1; }, true},
        {"visibility only", [](CapturedWindow& w) { w.isVisible = false; }, false},
        {"display and Space only", [](CapturedWindow& w) { w.owningDisplayID = 2; w.desktopSpace = 9; }, false},
        {"other process and element, same number", [](CapturedWindow& w) { w.ownerPID = 8; w.axElement = {nullptr, {8, 3}}; }, false},
        {"other process, new title", [](CapturedWindow& w) { w.ownerPID = 8; w.title = QStringLiteral("T"); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto old = value(1, 7, std::nullopt);
        auto now = old;
        c.change(now);
        const auto report = WindowRepository::diff({old}, {now});
        EXPECT_EQ(report.modified.size(), c.isModified ? 1u : 0u);
        EXPECT_TRUE(report.added.isEmpty());
        EXPECT_TRUE(report.removed.empty());
    }
    // Window 2 is in both lists and unchanged, so it appears nowhere; 1 is only in the old list
    // and 3 only in the new one.
    const auto report = WindowRepository::diff({value(1, 7, {}), value(2, 7, {})}, {value(2, 7, {}), value(3, 7, {})});
    EXPECT_EQ(report.removed, std::set<std::uint32_t> {1});
    EXPECT_EQ(idsOf(report.added), std::set<std::uint32_t> {3});
}

TEST_F(WindowRepositoryTest, PreviewsAreFreshUpToTheCacheDurationInclusive)
{
    repository.setPreviewCacheDuration(5.0);
    // Has an image but no time stamp. Such a preview is not listed as fresh, yet eviction leaves
    // it in place, as the last check shows.
    auto withoutStamp = value(2, seven, QStringLiteral("B"));
    withoutStamp.cachedPreview = lumenfly::SimWindowSystem::imageFor(2);
    repository.merge(seven, {value(1, seven, QStringLiteral("A")), withoutStamp});
    repository.storePreview(lumenfly::SimWindowSystem::imageFor(1), 1);

    // The preview is now exactly 5.0 seconds old, which still counts as fresh, and eviction uses
    // the same limit.
    world.executor.advance(Seconds(5.0));
    EXPECT_EQ(repository.freshPreviewIDs(seven), std::set<std::uint32_t> {1});
    repository.evictExpiredPreviews();
    EXPECT_TRUE(repository.previewForWindow(1));

    // At 5.001 seconds the preview is stale. The queries stop listing it by themselves; the image
    // and its stamp go only with the eviction, and the window itself remains.
    world.executor.advance(Seconds(0.001));
    EXPECT_TRUE(repository.freshPreviewIDs(seven).empty());
    EXPECT_TRUE(repository.allFreshPreviewIDs().empty());
    repository.evictExpiredPreviews();
    EXPECT_FALSE(repository.previewForWindow(1));
    EXPECT_FALSE(repository.windowWithID(1)->previewTimestamp);
    EXPECT_TRUE(repository.previewForWindow(2));
}

TEST_F(WindowRepositoryTest, PurgeDropsClosedWindowsAndKeepsBusyOnes)
{
    const auto mail = world.launch(QStringLiteral("Mail"));
    const auto busy = world.launch(QStringLiteral("Busy"));
    const auto open = stored(mail, QStringLiteral("Open"));
    const auto closed = stored(mail, QStringLiteral("Closed"));
    const auto hung = stored(busy, QStringLiteral("Hung"));
    repository.merge(mail, {open, closed});
    repository.merge(busy, {hung});
    // Closed after the merge, so the repository still holds a window whose element no longer
    // exists.
    world.desktop.closeWindow(closed.id);
    world.desktop.hangApp(busy);
    world.lines.clear();

    // A purge returns what is left. The closed window goes, while the window of the hung process
    // stays, because no answer is not proof that it is gone.
    EXPECT_EQ(idsOf(repository.purgeInvalidWindows(mail)), std::set<std::uint32_t> {open.id});
    EXPECT_EQ(idsOf(repository.purgeInvalidWindows(busy)), std::set<std::uint32_t> {hung.id});
    EXPECT_TRUE(repository.purgeInvalidWindows(4242).isEmpty());

    const auto purged = world.linesWith(QStringLiteral("Purging invalid windows"));
    ASSERT_EQ(purged.size(), 1u);
    EXPECT_EQ(purged[0].context, QStringLiteral("pid=%1, count=1, ids=[%2]").arg(mail).arg(closed.id));
    // Two lines for three purges: the process with nothing stored is not checked at all.
    EXPECT_EQ(world.linesWith(QStringLiteral("Purify checking")).size(), 2u);
}

TEST_F(WindowRepositoryTest, WindowRediscoveredDuringAPurgeSurvives)
{
    const auto mail = world.launch(QStringLiteral("Mail"));
    const auto window = stored(mail, QStringLiteral("Draft"));
    repository.merge(mail, {window});
    world.desktop.closeWindow(window.id);

    // While the purge asks about the old element, discovery stores the window again under a new one.
    auto rediscovered = window;
    // Same window number, different element. This is how the purge can tell the new entry from the
    // one it asked about.
    rediscovered.axElement = AXUIElement(&world.sim(), {mail, 555});
    bool isMerged = false;
    world.sim().setCallHook([&](const lumenfly::SimWindowSystem::AXCall&) {
        // The flag is set before merge runs, so the window is stored again once, during the first
        // accessibility call, and a call made inside merge could not start another.
        if (!std::exchange(isMerged, true))
            repository.merge(mail, {rediscovered});
    });
    const auto remaining = repository.purgeInvalidWindows(mail);
    world.sim().setCallHook({});

    // The old element is found gone, but by then the entry holds another one. Removing by number
    // alone would throw away the window just discovered.
    ASSERT_EQ(remaining.size(), 1u);
    EXPECT_EQ(remaining.first(window.id)->axElement, rediscovered.axElement);
    EXPECT_TRUE(world.linesWith(QStringLiteral("Purging invalid windows")).empty());
}

TEST_F(WindowRepositoryTest, QueriesAcrossProcesses)
{
    EXPECT_TRUE(repository.windowsByRecency().empty());
    auto older = value(1, seven, QStringLiteral("Old"));
    // Separates the two time stamps by a second; with equal stamps the order checked below would
    // not be settled.
    world.executor.advance(Seconds(1));
    auto newer = value(2, eight, QStringLiteral("New"));
    newer.ownerBundleID = QStringLiteral("com.example.other");
    repository.merge(eight, {newer});
    repository.merge(seven, {older});

    const auto recent = repository.windowsByRecency();
    ASSERT_EQ(recent.size(), 2u);
    EXPECT_EQ(recent[0].id, 2u);
    EXPECT_EQ(recent[1].id, 1u);
    EXPECT_EQ(repository.windowsForBundleID(QStringLiteral("com.example.other")).size(), 1u);
    EXPECT_EQ(repository.windowWithID(1)->ownerPID, seven);

    // Removal needs the number and the process to agree, so naming the wrong process leaves the
    // window stored.
    repository.removeWindow(1, eight);
    EXPECT_TRUE(repository.windowWithID(1));
    repository.removeWindow(1, seven);
    EXPECT_FALSE(repository.windowWithID(1));
    repository.removeAll();
    EXPECT_TRUE(repository.windowsByRecency().empty());
}

TEST_F(WindowRepositoryTest, TrackedApplicationsAreRunningRegularOnes)
{
    const auto regular = world.launch(QStringLiteral("Regular"));
    const auto quitting = world.launch(QStringLiteral("Quitting"));
    lumenfly::SimDesktop::LaunchSpec agentSpec;
    agentSpec.activationPolicy = lumenfly::ActivationPolicy::accessory;
    const auto agent = world.desktop.launchApp(agentSpec);
    // The fixture's two processes are also running but are not registered, which is why they are
    // missing from the result.
    for (auto pid : {regular, quitting, agent})
        repository.registerPID(pid);
    // Quitting comes after registration, so the ended process has to be filtered out when the list
    // is asked for.
    world.desktop.quitApp(quitting);

    const auto tracked = repository.trackedApplications();
    ASSERT_EQ(tracked.size(), 1u);
    EXPECT_EQ(tracked[0].pid, regular);
}

TEST_F(WindowRepositoryTest, MutateReportsAndMarkOwnerHiddenCopies)
{
    repository.merge(seven, {value(1, seven, QStringLiteral("A")), value(2, seven, QStringLiteral("B"))});
    const auto report = repository.mutate(seven, [](WindowSet& windows) {
        // markOwnerHidden gives back changed copies and leaves the set to the caller. The old
        // entry is removed before its copy goes in, so that a number is not held twice.
        for (const auto& hidden : WindowRepository::markOwnerHidden(windows, true)) {
            windows.removeID(hidden.id);
            windows.insert(hidden);
        }
    });
    // The stored windows are compared before and after the callback, so taking a number out and
    // putting it back changed counts as a modification.
    EXPECT_EQ(idsOf(report.modified), (std::set<std::uint32_t> {1, 2}));
    EXPECT_TRUE(repository.windowWithID(1)->isOwnerHidden);
}

} // namespace

namespace {

TEST_F(WindowRepositoryTest, AnEndedProcessGetsNoWindowsBack)
{
    world.desktop.quitApp(seven);
    EXPECT_FALSE(repository.merge(seven, {value(1, seven, QStringLiteral("A"))}).hasChanges());
    EXPECT_TRUE(repository.windowsForPID(seven).empty());
    // No empty entry may remain for the ended process either.
    EXPECT_EQ(repository.storedPIDs(), std::vector<std::int32_t> {});
}

} // namespace
