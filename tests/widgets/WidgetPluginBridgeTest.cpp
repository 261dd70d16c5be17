/*
 * Drives the widget plugin bridge from a requested name to its answer: finding the file in the
 * plugins folders, checking trust, using the cache or a run, and telling the listeners. Work waits
 * in the world's executor and a run lasts until the test finishes it, so tests can change files,
 * approvals or the bridge itself in between. The scripted runner counts the runs started, which is
 * how a cached or refused answer is told from a fresh one. Files and their times are real, but
 * cache ages are set against the virtual clock.
 */
#include "WidgetPluginBridgeWorld.h"

#include "plugins/PluginExamples.h"
#include "runtime/LogCaptureSink.h"
#include "runtime/LogSink.h"
#include "widgets/PluginBaseName.h"

#include <QFileInfo>

#include <gtest/gtest.h>

namespace lumenfly::test {
namespace {

using Status = WidgetPluginResult::Status;

// A new QFileInfo for each call reads the disk again, where a kept one could return a remembered
// time. A missing file gives an invalid date.
QDateTime modifiedAt(const QString& path)
{
    return QFileInfo(path).lastModified();
}

TEST(PluginBaseName, DropsTheIntervalWithTheExtension)
{
    // The last extension goes first, then an interval if one is left at the end: cpu.10s.sh
    // becomes cpu.10s and then cpu. An interval needs a number above zero and a lower-case unit,
    // so 0s and 10S stay in the name, as does an ordinary part such as old.
    const std::pair<QString, QString> cases[] = {
        {"cpu.10s.sh", "cpu"},
        {"net.speed.5m.py", "net.speed"},
        {"disk.sh", "disk"},
        {"notes.old.sh", "notes.old"},
        {"clock.1d", "clock"},
        {"weather.30s.", "weather"},
        {"a..b.10s.sh", "a..b"},
        {"cpu.10S.sh", "cpu.10S"},
        {"cpu.0s.sh", "cpu.0s"},
        {"plain", "plain"},
    };
    for (const auto& [fileName, baseName] : cases)
        EXPECT_EQ(pluginBaseName(fileName), baseName) << fileName.toStdString();
}

// Requests that end without a run, each in a fresh tree.
TEST(WidgetPluginBridge, AnswersWithoutRunningWhatItMayNotRun)
{
    struct Case {
        const char* what;
        std::function<void(BridgeWorld&)> setUp;
        QString name;
        Status expected;
    };
    // Builds a setup step that writes one plugin into the first folder. It captures by copy
    // because the step runs long after this call has returned.
    const auto inFirst = [](const QString& name, bool approve = true) {
        return [name, approve](BridgeWorld& world) { world.plugin(world.first(), name, "echo hello", approve); };
    };
    // An empty folder list gives disabled, while listed folders that do not exist give notFound.
    // notAllowed is kept for a file that was found but may not run.
    const Case cases[] = {
        {"no plugins folder", [](BridgeWorld& world) {
             // The plugin exists and is approved, so the cleared folder list alone decides the
             // answer.
             world.plugin(world.first(), "cpu.10s.sh");
             world.folders.clear();
         }, "cpu", Status::disabled},
        {"missing folders", [](BridgeWorld& world) {
             world.folders = {world.root.filePath("missing"), world.root.filePath("gone")};
         }, "cpu", Status::notFound},
        {"no such plugin", inFirst("cpu.10s.sh"), "mem", Status::notFound},
        {"names compare case", inFirst("cpu.10s.sh"), "CPU", Status::notFound},
        {"hidden by base name", inFirst(".cpu.10s.sh"), "cpu", Status::notFound},
        {"hidden by file name", inFirst(".cpu.10s.sh"), ".cpu.10s.sh", Status::notFound},
        {"in a subfolder", [](BridgeWorld& world) {
             QDir(world.first()).mkpath("sub");
             world.plugin(world.first() + "/sub", "cpu.10s.sh");
         }, "cpu", Status::notFound},
        {"a path into a subfolder", [](BridgeWorld& world) {
             // The file exists, is executable and is approved, so the request fails only because
             // it is a path and not a name within the folder.
             QDir(world.first()).mkpath("sub");
             world.plugin(world.first() + "/sub", "cpu.10s.sh");
         }, "sub/cpu.10s.sh", Status::notFound},
        {"a path out of the folder", [](BridgeWorld& world) { world.plugin(world.root.path(), "secret.sh"); }, "../secret.sh", Status::notFound},
        {"the parent folder", [](BridgeWorld& world) { world.plugin(world.root.path(), "secret.sh"); }, "..", Status::notFound},
        {"a NUL after the name", inFirst("cpu.10s.sh"), QStringLiteral("cpu.10s.sh") + QChar(u'\0'), Status::notFound},
        {"a name of 10 MB", inFirst("cpu.10s.sh"), QString(10'000'000, u'c'), Status::notFound},
        {"not executable", [](BridgeWorld& world) {
             // The digest stays approved, as only the execute permission is taken away.
             const QString path = world.plugin(world.first(), "cpu.10s.sh");
             QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
         }, "cpu", Status::notFound},
        {"a link to an approved plugin", [](BridgeWorld& world) {
             // Approval goes by content and the link reads the same bytes as its approved target,
             // so it is being a link that hides it.
             const QString target = world.plugin(world.root.path(), "real.10s.sh");
             QFile::link(target, world.first() + "/cpu.10s.sh");
         }, "cpu", Status::notFound},
        {"not approved", inFirst("cpu.10s.sh", false), "cpu", Status::notAllowed},
        {"made in the panel, never approved", [](BridgeWorld& world) {
             // Being listed as made by the user does not replace the approval of the content.
             world.userCreated.insert(world.plugin(world.first(), "cpu.10s.sh", "echo hello", false));
         }, "cpu", Status::notAllowed},
        {"writable by others", [](BridgeWorld& world) {
             // These bits give read, write and execute to everyone. The approved content is
             // unchanged, so the open permissions alone cause the refusal.
             const QString path = world.plugin(world.first(), "cpu.10s.sh");
             QFile::setPermissions(path, QFileDevice::Permissions(0x7777));
         }, "cpu", Status::notAllowed},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.what);
        BridgeWorld world;
        testCase.setUp(world);
        const auto result = world.ask(testCase.name);
        ASSERT_TRUE(result->has_value());
        EXPECT_EQ((*result)->status, testCase.expected);
        EXPECT_EQ(world.runner.count(), 0u);
        // A refusal must leave nothing on the disk, not even an empty cache folder.
        EXPECT_FALSE(QFileInfo::exists(world.cacheDirectory()));
    }
}

TEST(WidgetPluginBridge, FindsTheFirstFolderThatHoldsTheName)
{
    struct Case {
        const char* what;
        // The files, by folder ("first" or "second") and name.
        std::vector<std::pair<QString, QString>> files;
        QString name;
        // A list, because two files of one folder can share a base name and either may then run.
        QStringList expected;
    };
    // An exact name wins only within one folder. Across folders the order decides: second/cpu
    // matches cpu exactly, yet first/cpu.10s.sh runs, because the first folder already has a match
    // by base name.
    const Case cases[] = {
        {"base name", {{"first", "cpu.10s.sh"}}, "cpu", {"first/cpu.10s.sh"}},
        {"exact name", {{"first", "cpu.10s.sh"}}, "cpu.10s.sh", {"first/cpu.10s.sh"}},
        {"exact before base in one folder", {{"first", "cpu.10s.sh"}, {"first", "cpu.sh"}}, "cpu.sh", {"first/cpu.sh"}},
        {"either for the shared base name", {{"first", "cpu.10s.sh"}, {"first", "cpu.sh"}}, "cpu", {"first/cpu.10s.sh", "first/cpu.sh"}},
        {"a base name before a later folder's exact name", {{"second", "cpu"}, {"first", "cpu.10s.sh"}}, "cpu", {"first/cpu.10s.sh"}},
        {"the later folder when the first lacks it", {{"first", "mem.sh"}, {"second", "cpu.5m.sh"}}, "cpu", {"second/cpu.5m.sh"}},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.what);
        BridgeWorld world;
        for (const auto& [folder, name] : testCase.files)
            world.plugin(world.root.filePath(folder), name);
        const auto result = world.ask(testCase.name);
        ASSERT_EQ(world.runner.count(), 1u);
        // The path is taken relative to the temporary root, so that it can be compared with
        // entries such as first/cpu.sh.
        const QString ran = QDir(world.root.path()).relativeFilePath(world.runner.calls[0].file);
        EXPECT_TRUE(testCase.expected.contains(ran)) << ran.toStdString();
        world.finish(0, "up");
        EXPECT_EQ(**result, okWith("up"));
    }
}

TEST(WidgetPluginBridge, ResolvesTheHomeFolderAndLinksInFolderPaths)
{
    BridgeWorld world;
    const QByteArray home = qgetenv("HOME");
    qputenv("HOME", world.root.path().toUtf8());
    QFile::link(world.first(), world.root.filePath("linked"));
    const QString path = world.plugin(world.first(), "cpu.10s.sh");
    // The only folder is given through both the home shorthand and a link, yet the run below must
    // get the file's path in the real folder. The cache file's name comes from the plugin's path,
    // so two spellings of one folder must end in one path.
    world.folders = {"~/linked"};

    const auto result = world.ask("cpu");
    // The request has found its folder by now, as ask() runs the executor until it is idle. HOME
    // is restored before the first ASSERT, which would leave the test on failure and pass the
    // temporary home on to later tests.
    qputenv("HOME", home);
    ASSERT_EQ(world.runner.count(), 1u);
    const auto& call = world.runner.calls[0];
    EXPECT_EQ(call.file, path);
    // Widget runs add nothing to the environment, not even the row's id.
    EXPECT_TRUE(call.environment.isEmpty());
    // The time limit is the one handed to the bridge by the world, not the 10 seconds in the file
    // name, which only set how long the cache stays fresh.
    EXPECT_EQ(call.timeout, Seconds(30.0));
    world.finish(0, "up");
    EXPECT_EQ(**result, okWith("up"));
}

TEST(WidgetPluginBridge, RunsAnUneditedExampleWithoutApproval)
{
    BridgeWorld world;
    // The file is written by hand because world.plugin() would approve it. With the approvals left
    // empty, only the unchanged text of the example can let it run.
    const auto& example = PluginExamples::examples().at(1);
    const QString path = world.first() + "/" + example.fileName;
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(example.body.toUtf8());
    file.close();
    // The owner's execute permission is needed for the file to be found at all, and others get no
    // write permission, which would have it refused.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    const auto result = world.ask(pluginBaseName(example.fileName));
    EXPECT_EQ(world.runner.count(), 1u);
    world.finish(0, "fine");
    EXPECT_EQ(**result, okWith("fine"));
}

TEST(WidgetPluginBridge, RefusesAnEditedPluginDespiteAFreshCache)
{
    BridgeWorld world;
    const QString path = world.plugin(world.first(), "cpu.10s.sh", "echo approved");
    // One second is well within the 10 second interval, so the first request is answered from the
    // cache. That proves the cache usable before the edit.
    world.cache(path, "cached", Seconds(1));
    EXPECT_EQ(**world.ask("cpu"), okWith("cached"));

    // writePlugin() changes the file without approving the new content, unlike world.plugin().
    writePlugin(world.first(), "cpu.10s.sh", "echo edited");
    const QDateTime cachedAt = modifiedAt(world.cacheOf(path));
    const auto result = world.ask("cpu");
    // The whole result is compared, so the refusal must not carry the cached text along either.
    EXPECT_EQ(**result, WidgetPluginResult {Status::notAllowed});
    EXPECT_EQ(world.runner.count(), 0u);
    EXPECT_EQ(readText(world.cacheOf(path)), "cached");
    // An unchanged time shows that the refusal did not rewrite the cache with the same text.
    EXPECT_EQ(modifiedAt(world.cacheOf(path)), cachedAt);
}

// What changes after a request was admitted and before its run starts stops the run, for the
// request and for the one that joined it.
TEST(WidgetPluginBridge, ChecksTrustAgainRightBeforeTheRun)
{
    struct Case {
        const char* what;
        std::function<void(BridgeWorld&, const QString& path)> change;
    };
    const Case cases[] = {
        {"the file is edited", [](BridgeWorld& world, const QString&) { writePlugin(world.first(), "cpu.10s.sh", "echo edited"); }},
        {"the approval is withdrawn", [](BridgeWorld& world, const QString&) { world.approved.clear(); }},
        {"the file is removed", [](BridgeWorld&, const QString& path) { QFile::remove(path); }},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.what);
        BridgeWorld world;
        const QString path = world.plugin(world.first(), "cpu.10s.sh", "echo approved");
        std::vector<BridgeWorld::Heard> heard;
        const auto token = world.listen(heard);
        // The first request's admission is the first read of the approvals.
        world.onAllowlistRead = [&] {
            // The counter already stands at 1 during the first read, so the change is made once
            // and later reads find it in place.
            if (world.allowlistReads == 1)
                testCase.change(world, path);
        };
        // The requests are stored without running the executor, so both are waiting before either
        // is handled. They name the same file in two ways and so end up on one run.
        const auto first = store(world.bridge->pluginOutput("cpu"));
        const auto second = store(world.bridge->pluginOutput("cpu.10s.sh"));
        world.executor.runUntilIdle();

        EXPECT_EQ(world.runner.count(), 0u);
        ASSERT_TRUE(first->has_value());
        ASSERT_TRUE(second->has_value());
        EXPECT_EQ((*first)->status, Status::notAllowed);
        EXPECT_EQ((*second)->status, Status::notAllowed);
        // Listeners hear of outputs, not of refusals.
        EXPECT_TRUE(heard.empty());
        // A refused run must also leave the list of running plugins, or a later request for the
        // file would join a run that never ends.
        EXPECT_EQ(world.bridge->runsInFlight(), 0u);
    }
}

TEST(WidgetPluginBridge, ConcurrentRequestsShareOneRunAndOneNotification)
{
    BridgeWorld world;
    const QString cpu = world.plugin(world.first(), "cpu.10s.sh");
    world.plugin(world.first(), "mem.10s.sh");
    std::vector<BridgeWorld::Heard> heardByFirst;
    std::vector<BridgeWorld::Heard> heardBySecond;
    const auto firstToken = world.listen(heardByFirst);
    const auto secondToken = world.listen(heardBySecond);

    // The same file under its base name and its file name, and another plugin beside it.
    const auto byBaseName = store(world.bridge->pluginOutput("cpu"));
    const auto byFileName = store(world.bridge->pluginOutput("cpu.10s.sh"));
    const auto other = store(world.bridge->pluginOutput("mem"));
    // Nothing has started before this point. The three requests now become two runs, since the
    // first two lead to the same file.
    world.executor.runUntilIdle();
    ASSERT_EQ(world.runner.files(), QStringList({"cpu.10s.sh", "mem.10s.sh"}));
    EXPECT_EQ(world.bridge->runsInFlight(), 2u);
    EXPECT_FALSE(byBaseName->has_value());

    // Index 0 is the run of cpu, the first one started. Finishing it answers both requests for
    // that file and leaves mem waiting.
    world.finish(0, "42%\n---\nTop");
    EXPECT_EQ(**byBaseName, okWith("42%\n---\nTop"));
    EXPECT_EQ(**byFileName, okWith("42%\n---\nTop"));
    EXPECT_FALSE(other->has_value());
    // Named as the page that started the run wrote it.
    const std::vector<BridgeWorld::Heard> once {{"cpu", PluginOutput::parse("42%\n---\nTop")}};
    // Two requests shared the run, but each listener is told once, with the name cpu from the
    // first request and not cpu.10s.sh from the second.
    EXPECT_EQ(heardByFirst, once);
    EXPECT_EQ(heardBySecond, once);
    EXPECT_EQ(readText(world.cacheOf(cpu)), "42%\n---\nTop");
    EXPECT_EQ(world.bridge->runsInFlight(), 1u);

    world.finish(1, "1 GB");
    EXPECT_EQ(**other, okWith("1 GB"));
    EXPECT_EQ(heardByFirst.size(), 2u);
    EXPECT_EQ(heardByFirst.back().name, "mem");
    EXPECT_EQ(world.bridge->runsInFlight(), 0u);

    // Within the interval the cache answers: no run, nobody told.
    world.setAge(cpu, Seconds(5));
    EXPECT_EQ(**world.ask("cpu"), okWith("42%\n---\nTop"));
    // Still the two runs from before, so the answer came from the cache.
    EXPECT_EQ(world.runner.count(), 2u);
    EXPECT_EQ(heardByFirst.size(), 2u);
}

TEST(WidgetPluginBridge, AnswersFromTheCacheOnlyWithinTheInterval)
{
    struct Case {
        QString fileName;
        Seconds age;
        bool fresh;
    };
    // The interval in the name is the limit, and reaching it counts as stale: x.10s.sh is fresh at
    // 9.9 seconds but not at 10. A name without an interval gets 60 seconds, and 5m means 300, so
    // an age of 299 is still fresh.
    const Case cases[] = {
        {"x.10s.sh", Seconds(9.9), true},
        {"x.10s.sh", Seconds(10), false},
        {"x.sh", Seconds(59), true},
        {"x.sh", Seconds(60), false},
        {"x.5m.sh", Seconds(299), true},
        // Written "later" than now: a clock set back keeps no cache fresh.
        {"x.10s.sh", Seconds(-1), false},
        {"x.1d.sh", Seconds(-3600), false},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.fileName.toStdString() + " " + std::to_string(testCase.age.count()));
        BridgeWorld world;
        const QString path = world.plugin(world.first(), testCase.fileName);
        world.cache(path, "cached", testCase.age);
        const auto result = world.ask("x");
        // A stale cache starts a run that stays unfinished here, so there is an answer to compare
        // only in the fresh rows.
        EXPECT_EQ(world.runner.count(), testCase.fresh ? 0u : 1u);
        if (testCase.fresh) {
            EXPECT_EQ(**result, okWith("cached"));
        }
    }
    // An empty or undecodable cache is no cache, however young.
    for (const QByteArray& cached : {QByteArray(), QByteArray("\xff\xfe bad")}) {
        BridgeWorld world;
        const QString path = world.plugin(world.first(), "x.10s.sh");
        // One second is within the interval of 10, so only the unusable content can cause the run.
        // The bytes ff and fe never occur in valid UTF-8.
        world.cache(path, cached, Seconds(1));
        world.ask("x");
        EXPECT_EQ(world.runner.count(), 1u);
    }
}

TEST(WidgetPluginBridge, KeepsTheCacheWhenARunGivesNothing)
{
    struct Case {
        const char* what;
        std::optional<QByteArray> cachedBefore;
        PluginRunResult run;
        QString answer;
        // The cache file's text afterwards; absent when there is none.
        std::optional<QString> cachedAfter;
    };
    // A time-out drops even what was printed, so partial is lost and the old cache answers. A run
    // that ended counts by its output and not by its exit status: broken with status 2 replaces
    // the cache. Two line breaks are output too, and only a truly empty one falls back to the
    // cache.
    const Case cases[] = {
        {"a time-out with a cache", "old\n---\nMenu", {"partial", true, 15}, "old\n---\nMenu", "old\n---\nMenu"},
        {"a time-out without a cache", std::nullopt, {"", true, 15}, "", std::nullopt},
        {"nothing printed without a cache", std::nullopt, {"", false, 0}, "", std::nullopt},
        {"nothing printed with a cache", "old", {"", false, 0}, "old", "old"},
        {"only blank lines", "old", {"\n\n", false, 0}, "\n\n", "\n\n"},
        {"a failure that printed", "old", {"broken", false, 2}, "broken", "broken"},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.what);
        BridgeWorld world;
        const QString path = world.plugin(world.first(), "cpu.10s.sh");
        // An hour is far beyond the 10 second interval, so the cache is stale and a run must
        // start, yet it stays available as a fallback.
        if (testCase.cachedBefore)
            world.cache(path, *testCase.cachedBefore, Seconds(3600));
        const QDateTime cachedAt = modifiedAt(world.cacheOf(path));
        std::vector<BridgeWorld::Heard> heard;
        const auto token = world.listen(heard);

        const auto result = world.ask("cpu");
        ASSERT_EQ(world.runner.count(), 1u);
        world.runner.finish(0, testCase.run);
        world.executor.runUntilIdle();

        EXPECT_EQ(**result, okWith(testCase.answer));
        // Listeners are told once in every row, also when the answer is the old cache or empty.
        EXPECT_EQ(heard, (std::vector<BridgeWorld::Heard> {{"cpu", PluginOutput::parse(testCase.answer)}}));
        EXPECT_EQ(readText(world.cacheOf(path)), testCase.cachedAfter.value_or("<missing>"));
        // Where the old text stays, its time must stay too. A rewrite would make the old output
        // look fresh and hold back the next run.
        if (testCase.cachedBefore && testCase.cachedAfter == QString::fromUtf8(*testCase.cachedBefore)) {
            EXPECT_EQ(modifiedAt(world.cacheOf(path)), cachedAt);
        }
    }
}

TEST(WidgetPluginBridge, RunsAgainAfterATimeOutAnsweredFromTheCache)
{
    BridgeWorld world;
    const QString path = world.plugin(world.first(), "cpu.10s.sh");
    // At 60 seconds against an interval of 10 the cache is stale. Answering from it after the
    // time-out must not renew it, so the second request starts another run at once.
    world.cache(path, "old", Seconds(60));
    const auto first = world.ask("cpu");
    world.finish(0, "", true);
    EXPECT_EQ(**first, okWith("old"));

    const auto second = world.ask("cpu");
    ASSERT_EQ(world.runner.count(), 2u);
    world.finish(1, "new");
    EXPECT_EQ(**second, okWith("new"));
}

TEST(WidgetPluginBridge, AnswersAndTellsWhenTheCacheCannotBeWritten)
{
    BridgeWorld world;
    // A file where the cache folder's parent should be.
    QFile blocker(world.root.filePath("cache"));
    // With a plain file named cache in the way, the folder cache/Plugins cannot be made. Unlike
    // removed permissions, this stops root as well.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    world.plugin(world.first(), "cpu.10s.sh");
    std::vector<BridgeWorld::Heard> heard;
    const auto token = world.listen(heard);
    LogCaptureSink sink;
    // Installed before the request, so that the warning logged while the run ends is caught.
    const ScopedLogSink scoped(sink);

    const auto result = world.ask("cpu");
    world.finish(0, "up");
    // A failed cache write costs neither the answer nor the notification and leaves only a log
    // line.
    EXPECT_EQ(**result, okWith("up"));
    EXPECT_EQ(heard.size(), 1u);
    // The entry is looked up by its exact format text, so a new wording in the bridge must be
    // repeated here.
    const auto logged = sink.withFormat("не записать кэш плагина %{public}s из мостика виджетов: %{public}s");
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].category, "providers");
}

TEST(WidgetPluginBridge, ForgetsListenersWhoseTokensAreGone)
{
    BridgeWorld world;
    world.plugin(world.first(), "cpu.10s.sh");
    std::vector<BridgeWorld::Heard> kept;
    std::vector<BridgeWorld::Heard> dropped;
    const auto keptToken = world.listen(kept);
    auto droppedToken = world.listen(dropped);
    EXPECT_EQ(world.bridge->listenerCount(), 2u);

    // Dropping the token is the only step needed to stop listening. The entry itself is cleared by
    // the notification that follows, after which one listener is counted.
    droppedToken.reset();
    const auto result = world.ask("cpu");
    world.finish(0, "up");
    EXPECT_EQ(kept.size(), 1u);
    EXPECT_TRUE(dropped.empty());
    EXPECT_EQ(world.bridge->listenerCount(), 1u);

    // Web views come and go while no plugin runs: adding prunes too.
    for (int view = 0; view < 100; ++view)
        world.listen(dropped);
    // Each returned token dies at once, so every new listener clears the one before it. After the
    // hundredth, the kept listener and the last dead one remain.
    EXPECT_EQ(world.bridge->listenerCount(), 2u);
}

TEST(WidgetPluginBridge, AnswersRequestsLeftWaitingWhenItGoes)
{
    {
        SCOPED_TRACE("while the disk is read");
        BridgeWorld world;
        world.plugin(world.first(), "cpu.10s.sh");
        // Stored without running the executor, so the bridge goes before the request has been
        // handled.
        const auto result = store(world.bridge->pluginOutput("cpu"));
        world.bridge.reset();
        world.executor.runUntilIdle();
        // The caller still gets an answer and does not wait forever, although the bridge no longer
        // exists.
        ASSERT_TRUE(result->has_value());
        EXPECT_EQ((*result)->status, Status::notAllowed);
        EXPECT_EQ(world.runner.count(), 0u);
    }
    {
        SCOPED_TRACE("while the plugin runs");
        BridgeWorld world;
        const QString path = world.plugin(world.first(), "cpu.10s.sh");
        std::vector<BridgeWorld::Heard> heard;
        const auto token = world.listen(heard);
        const auto first = world.ask("cpu");
        // Joins the run started by the first request, so both must be answered when the bridge
        // goes.
        const auto joined = world.ask("cpu");
        ASSERT_EQ(world.runner.count(), 1u);
        world.bridge.reset();
        EXPECT_TRUE(world.runner.calls[0].cancellation.isCancelled());
        // The runner can still deliver a result after the cancellation. It must not reach the
        // listeners or the cache, and both answers stay as given.
        world.finish(0, "late");
        EXPECT_EQ((*first)->status, Status::notAllowed);
        EXPECT_EQ((*joined)->status, Status::notAllowed);
        EXPECT_TRUE(heard.empty());
        EXPECT_FALSE(QFileInfo::exists(world.cacheOf(path)));
    }
}

// The cache file a plugins row wrote answers the bridge, also through a linked folder.
TEST(WidgetPluginBridge, SharesTheCacheWithPluginsRows)
{
    BridgeWorld world;
    QFile::link(world.first(), world.root.filePath("linked"));
    const QString path = world.plugin(world.first(), "cpu.10s.sh");
    // The row reaches the folder through the link and shares the bridge's cache folder, while path
    // names the real file. Both must resolve the link before naming the cache file.
    PluginsWorld row(world.root.filePath("linked"), false, world.cacheDirectory());
    row.approve(path);
    row.provider->overlayDidShow();
    ASSERT_EQ(row.runner.count(), 1u);
    row.finish(0, "from the row");
    row.provider->overlayDidHide();

    world.folders = {world.root.filePath("linked")};
    // The row's file carries the real time of writing, so it is first made one second old by the
    // virtual clock.
    world.setAge(path, Seconds(1));
    EXPECT_EQ(**world.ask("cpu"), okWith("from the row"));
    // The row used a runner of its own, so this count covers only the bridge.
    EXPECT_EQ(world.runner.count(), 0u);
}

} // namespace
} // namespace lumenfly::test
