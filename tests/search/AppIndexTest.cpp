/*
 * Follows an AppIndex from its creation through scans, launches and quits, and counts how often it
 * reports a change. A reload sends the scan to the pool, and its result is applied once the
 * executor has run; launches and quits then update the list without a new scan. The first test
 * uses simulated services and a ManualExecutor with real folders. The second holds the pool's work
 * back and supplies made-up results, so that scans can end in the wrong order or after the index
 * is gone.
 */
#include "SearchFixtures.h"

#include "platform/sim/SimFileWatcher.h"
#include "platform/sim/SimWorkspace.h"
#include "runtime/ManualExecutor.h"
#include "runtime/NotificationCenter.h"
#include "services/RunningAppsService.h"

#include <gtest/gtest.h>

using namespace lumenfly;
using namespace lumenfly::test;

namespace {

// Marks a running application with a star, so "Notes*" checks name and state in one string.
std::vector<QString> namesOf(const std::vector<IndexedApp>& apps)
{
    std::vector<QString> names;
    for (const auto& app : apps)
        names.push_back(app.name + (app.isRunning ? "*" : ""));
    return names;
}

// Pool work waits here until the test runs it, in whatever order the test chooses.
class HeldQueue final : public Queue {
public:
    QString name() const override { return QStringLiteral("held"); }
    void post(std::function<void()> work) override { waiting.push_back(std::move(work)); }
    // Ignores the delay and holds the work like any other; the empty item it returns is not tied
    // to that work.
    WorkItem after(Seconds, std::function<void()> work) override
    {
        post(std::move(work));
        return {};
    }
    bool isCurrent() const override { return false; }

    // Takes the work out before calling it and leaves an empty slot, so the other indexes keep
    // their meaning and the work may post more while it runs. An index can be run once: calling
    // the emptied slot again would throw.
    void run(std::size_t index) { std::exchange(waiting[index], nullptr)(); }

private:
    std::vector<std::function<void()>> waiting;
};

// A ManualExecutor whose pool is held, so a scan can be made to finish after a later one.
class HeldPoolExecutor final : public Executor {
public:
    const Clock& clock() const override { return manual.clock(); }
    Queue& main() override { return manual.main(); }
    Queue& serialQueue(const QString& name) override { return manual.serialQueue(name); }
    // The one queue that is replaced; the others come from the manual executor, so applying a
    // result still needs its turn there.
    Queue& pool() override { return held; }
    Queue& blockingPool() override { return manual.blockingPool(); }
    Queue* currentQueue() const override { return manual.currentQueue(); }
    Subscription onAboutToBlock(std::function<void()> hook) override { return manual.onAboutToBlock(std::move(hook)); }

    ManualExecutor manual;
    HeldQueue held;
};

} // namespace

TEST(AppIndex, FollowsScansAndRunningApplicationsAndPostsOnlyRealChanges)
{
    BundleTree tree;
    tree.makeBundle("Applications/Notes.app", "com.notes");
    const std::vector<QUrl> roots {tree.url("Applications"), tree.url("home/Applications")};
    ManualExecutor executor;
    SimWorkspace workspace;
    SimFileWatcher files;
    NotificationCenter center;
    int posts = 0;
    auto observer = center.addObserver(searchIndexChanged(), [&](const PValue&) { ++posts; });

    // Creating the index starts no scan; that takes a reload().
    auto index = AppIndex::create(executor, files, roots, std::make_shared<RunningAppsService>(workspace), AppIndex::scanInstalledApps);
    index->onChange = AppIndex::postingSearchIndexChanged(center);
    EXPECT_EQ(index->startedScans(), 0);

    // Before a scan is applied, launches change nothing.
    const auto outside = tree.url("Volumes/Disk/Installer.app");
    // Runs from outside the roots and before the first scan, so it shows up only when that scan is
    // applied.
    const auto installer = workspace.launch({QStringLiteral("com.installer"), QStringLiteral("Installer"), outside});
    EXPECT_TRUE(index->apps().empty());
    EXPECT_EQ(posts, 0);

    index->reload();
    // Runs the scan as well as the step that applies it; reload() alone changes no list yet.
    executor.runUntilIdle();
    EXPECT_EQ(namesOf(index->apps()), (std::vector<QString> {"Installer*", "Notes"}));
    EXPECT_EQ(posts, 1);

    // A rescan or a background process that changes nothing visible posts nothing.
    index->reload();
    executor.runUntilIdle();
    workspace.launch({QStringLiteral("com.helper"), QStringLiteral("Helper"), tree.url("Helper.app"), ActivationPolicy::accessory});
    EXPECT_EQ(posts, 1);
    EXPECT_EQ(index->appliedScan(), 2);

    // Nor does it merge the applications again for a process that none of them is: with
    // thousands installed, every launch would cost the main thread that much.
    const int merges = index->merges();
    // Has no URL and an identifier that no listed application has, so there is nothing to merge.
    const auto tool = workspace.launch({QStringLiteral("org.example.tool"), QStringLiteral("Tool")});
    workspace.quit(tool);
    EXPECT_EQ(index->merges(), merges);

    const auto notes = workspace.launch({QStringLiteral("com.notes"), QStringLiteral("Notes"), tree.url("Applications/Notes.app")});
    EXPECT_EQ(namesOf(index->apps()), (std::vector<QString> {"Installer*", "Notes*"}));
    EXPECT_EQ(index->merges(), merges + 1);
    workspace.quit(installer);
    workspace.quit(notes);
    // Installer was listed only because it was running and disappears; Notes is installed and
    // merely loses its star.
    EXPECT_EQ(namesOf(index->apps()), std::vector<QString> {"Notes"});
    // One post for the first scan, one for the launch of Notes and one for each of the two quits.
    EXPECT_EQ(posts, 4);

    // This root was missing during the earlier scans; the next one picks it up without a new
    // index.
    tree.makeBundle("home/Applications/Chess.app", "com.chess");
    index->reload();
    executor.runUntilIdle();
    EXPECT_EQ(namesOf(index->apps()), (std::vector<QString> {"Chess", "Notes"}));
    EXPECT_EQ(posts, 5);
}

TEST(AppIndex, DropsAScanOvertakenByANewerOne)
{
    HeldPoolExecutor executor;
    SimFileWatcher files;
    std::vector<AppIndex::InstalledApp> nextResult;
    const auto app = [](const QString& name) {
        return AppIndex::InstalledApp {QUrl::fromLocalFile("/x/" + name + ".app"), std::nullopt, name, 0, 1, "/x/" + name + ".app"};
    };
    // The result is read when a scan runs, not when it is requested, so the test sets it just
    // before releasing each scan.
    auto index = AppIndex::create(executor, files, {}, std::make_shared<FakeRunningApps>(),
        [&](const std::vector<QUrl>&) { return nextResult; });
    int changes = 0;
    index->onChange = [&] { ++changes; };

    index->reload();
    index->reload();
    nextResult = {app("New")};
    // The two reloads wait at indexes 0 and 1, so this finishes the newer scan first.
    executor.held.run(1);
    executor.manual.runUntilIdle();
    EXPECT_EQ(namesOf(index->apps()), std::vector<QString> {"New"});

    nextResult = {app("Old")};
    executor.held.run(0);
    executor.manual.runUntilIdle();
    EXPECT_EQ(namesOf(index->apps()), std::vector<QString> {"New"});
    // The older scan did finish, but the applied number stays at 2 and no change is reported for
    // it.
    EXPECT_EQ(index->appliedScan(), 2);
    EXPECT_EQ(changes, 1);

    // A scan that ends after its index is gone changes nothing.
    index->reload();
    index.reset();
    // Emptied slots still count, so the third scan waits at index 2.
    executor.held.run(2);
    executor.manual.runUntilIdle();
    EXPECT_EQ(changes, 1);
}
