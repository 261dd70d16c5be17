/*
 * Drives a PluginsProvider over temporary folders of small scripts and checks what it lists, runs,
 * shows, caches and trusts. In most tests a script is written and approved, the provider is
 * refreshed or shown, and the recorded run is then ended by hand with a chosen result. Time moves
 * when a test advances the executor, so intervals, the re-scan delay and the tick can be checked
 * to a fraction of a second. Showing the panel starts the watch, the tick and the first runs,
 * while a refresh by itself lists files and loads kept output. One test near the end starts real
 * processes instead of recorded ones.
 */
#include "PluginsProviderWorld.h"

#include "platform/linux/LinuxProcessLauncher.h"
#include "plugins/PluginExamples.h"
#include "plugins/PluginFileActionsRowMenu.h"
#include "runtime/LogCaptureSink.h"
#include "runtime/Localization.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace lumenfly;
using namespace lumenfly::test;
using namespace std::chrono_literals;

namespace {

// Reduces paths to their last part, keeping the order, so a listing can be compared with literal
// names although the temporary folder has a different path on each run.
QStringList fileNames(const QStringList& paths)
{
    QStringList names;
    for (const QString& path : paths)
        names.append(QFileInfo(path).fileName());
    return names;
}

// Gives the tiles' file names in display order. A tile without user data adds an empty name
// instead of being skipped, so an unexpected tile makes the comparison fail.
QStringList tileFiles(const PluginsProvider& provider)
{
    QStringList names;
    for (const RowItem& item : provider.items())
        names.append(QFileInfo(item.userData.value_or(QString())).fileName());
    return names;
}

} // namespace

// Fills one folder with a file of each kind that has to be left out: a hidden one, one without the
// executable bit, a directory with a script's name, and a symbolic link to a script in another
// folder.
TEST(PluginsProvider, ListsOnlyExecutableRegularFilesWithTheManagementPluginFirst)
{
    PluginsWorld world;
    const QString folder = world.folder.path();
    world.plugin(QStringLiteral("a.sh"));
    world.plugin(QStringLiteral("B.sh"));
    world.plugin(QStringLiteral("Z.10s.sh"));
    world.plugin(QStringLiteral("manage-plugins.1d.sh"));
    world.plugin(QStringLiteral(".hidden.sh"));
    writePlugin(folder, QStringLiteral("notes.txt"), "text", false);
    ASSERT_TRUE(QDir(folder).mkdir(QStringLiteral("sub.sh")));
    QTemporaryDir elsewhere;
    const QString target = writePlugin(elsewhere.path(), QStringLiteral("target.sh"));
    ASSERT_TRUE(QFile::link(target, QDir(folder).filePath(QStringLiteral("link.sh"))));

    // Names sort by character code, capitals first: B is 66, Z is 90 and a is 97. By that order
    // manage-plugins would come last, so its first place has to come from a rule of its own.
    const QStringList expected {"manage-plugins.1d.sh", "B.sh", "Z.10s.sh", "a.sh"};
    EXPECT_EQ(fileNames(world.provider->pluginFiles()), expected);
    world.provider->refresh();
    EXPECT_EQ(tileFiles(*world.provider), expected);
    EXPECT_EQ(world.runner.count(), 0u) << "a refresh never runs anything";

    // The tiles name the files as listed: links in the folder's own path resolved.
    for (const RowItem& item : world.provider->items())
        EXPECT_EQ(QFileInfo(*item.userData).canonicalFilePath(), *item.userData);

    // A folder that is gone lists nothing, and says nothing.
    world.row->folderPath = std::optional<QString>(folder + QStringLiteral("/missing"));
    world.provider->refresh();
    EXPECT_TRUE(world.provider->items().empty());
}

// The interval is the part of the name before the last suffix, a number with a unit, and the
// provider works it out during a refresh without running the file.
TEST(PluginsProvider, IntervalsComeFromTheFileNames)
{
    PluginsWorld world;
    struct Case {
        const char* name;
        double seconds;
    };
    // 30s gives 30 and 5m gives 5 × 60 = 300. 1s is raised to 10, the shortest interval. A capital
    // M is not taken as a unit, so odd.5M.sh falls back to the same 60 seconds as a name without
    // an interval.
    const Case cases[] = {{"cpu.30s.sh", 30}, {"disk.5m.sh", 300}, {"plain.sh", 60}, {"fast.1s.sh", 10}, {"odd.5M.sh", 60}, {"bare", 60}};
    for (const auto& c : cases)
        world.plugin(QString::fromUtf8(c.name));
    world.provider->refresh();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // State is looked up by full path, and a file the refresh did not list has none, hence the
        // check before the interval is read.
        const auto state = world.provider->state(QDir(world.folder.path()).filePath(QString::fromUtf8(c.name)));
        ASSERT_TRUE(state);
        EXPECT_EQ(state->interval.seconds, c.seconds);
    }
}

// The interval counts from the result, not from the start of the run. The run starts at 0 s and
// ends at 15 s, so with a 10 s interval the next one is due at 25 s: not yet at 24.5 s, but at 25
// s exactly.
TEST(PluginsProvider, APluginIsDueExactlyItsIntervalAfterItsLastResultOnTheMonotonicClock)
{
    PluginsWorld world;
    const QString path = world.plugin(QStringLiteral("cpu.10s.sh"));
    world.approve(path);
    world.provider->refresh();
    world.provider->overlayDidShow();
    ASSERT_EQ(world.runner.count(), 1u) << "showing the panel runs what was never run";
    EXPECT_EQ(world.runner.calls[0].timeout, 30s);
    // The script gets its row's id in upper case and without braces, the same form that the links
    // it prints carry.
    EXPECT_EQ(world.runner.calls[0].environment.value(QStringLiteral("LUMENFLY_ROW_ID")), world.row->id.toString(QUuid::WithoutBraces).toUpper());

    // Still running: no second run, however often it is asked.
    world.executor.advance(15s);
    world.provider->runDuePlugins();
    EXPECT_EQ(world.runner.count(), 1u);

    // Ending the run both shows its output and starts the interval. The 15 s that the run itself
    // took do not count towards it.
    world.finish(0, QStringLiteral("12%"));
    EXPECT_EQ(world.firstLine(path), QStringLiteral("12%"));
    world.executor.advance(9.5s);
    EXPECT_EQ(world.runner.count(), 1u);

    // Wall time jumping while the machine sleeps makes nothing due.
    world.executor.manualClock().sleepMachine(1h);
    // An hour of sleep is far more than the half second still missing. If due times were taken
    // from the wall clock, this call would start a second run.
    world.provider->runDuePlugins();
    EXPECT_EQ(world.runner.count(), 1u);

    world.executor.advance(0.5s);
    world.provider->runDuePlugins();
    EXPECT_EQ(world.runner.count(), 2u) << "exactly the interval is due";
}

// The texts our management plugin prints are read in the interface language, from its run and from
// the output kept for the next opening; what the user made it print, or another plugin prints,
// stands as printed.
TEST(PluginsProvider, TheManagementPluginsOwnTextsAreInTheInterfaceLanguage)
{
    PluginsWorld world;
    // The world has already built its provider here, so the German texts below appear only if the
    // language is read when output is handled, not when the provider is made.
    world.languageCode = QStringLiteral("de");
    const QString manage = world.plugin(QStringLiteral("manage-plugins.1d.sh"));
    const QString other = world.plugin(QStringLiteral("other.1d.sh"));
    world.approve(manage);
    world.approve(other);
    world.provider->refresh();
    world.provider->overlayDidShow();
    ASSERT_EQ(world.runner.count(), 2u);
    // Both plugins print this same text. The lines before --- are the header, the rest is the
    // menu, a leading -- puts a line under the item above it, and what follows | is parameters and
    // not part of the text. That makes two header texts, three menu items and one child.
    const QString printed = QStringLiteral("Plugins | sfimage=puzzlepiece.extension\nAdd or create →\n---\nNew Plugin… | href=lumenfly://plugins/new\n"
                                           "Open Plugins Folder\n--How Plugins Work | href=lumenfly://plugins/guide\nMy own line\n");
    for (std::size_t index = 0; index < 2; ++index)
        world.runner.finish(index, PluginRunResult {printed, false, 0});
    // Finishing a run just hands over its result. The executor has to run before the provider has
    // applied it and the state can be read.
    world.executor.runUntilIdle();

    // Flattens a plugin's output to its texts: header lines first, then each menu item followed by
    // its children. Without a state or output the list is empty, so the comparison fails instead
    // of reading a missing value.
    const auto texts = [&](const QString& path) {
        QStringList result;
        const auto state = world.provider->state(path);
        if (!state || !state->output)
            return result;
        for (const auto& line : state->output->headerLines)
            result << line.text;
        for (const auto& item : state->output->menuItems) {
            result << item.text;
            for (const auto& child : item.children)
                result << child.text;
        }
        return result;
    };
    // Same order as the flattened output, with the child right after the item it belongs to. The
    // last line is not one of the plugin's own texts and so stays as printed.
    const QStringList german {"Plug-ins", "Hinzufügen oder erstellen →", "Neues Plug-in …", "Plug-in-Ordner öffnen", "So funktionieren Plug-ins", "My own line"};
    EXPECT_EQ(texts(manage), german);
    EXPECT_EQ(texts(other).front(), QStringLiteral("Plugins"));
    EXPECT_EQ(texts(other).size(), german.size());

    // The next opening starts from the kept output, in the language then chosen.
    world.languageCode = QStringLiteral("ja");
    // The new provider is refreshed but not shown, so no run happens and the texts can come only
    // from the cache. The cache holds what the script printed, not the German shown before, and so
    // it can still be turned into Japanese.
    world.remake();
    world.provider->refresh();
    EXPECT_EQ(texts(manage).mid(0, 2), (QStringList {"プラグイン", "追加または作成 →"}));
}

TEST(PluginsProvider, TheTickAndFolderEventsRescanOnlyWhileShown)
{
    PluginsWorld world;
    const QString folder = world.folder.path();
    world.provider->refresh();
    world.provider->overlayDidShow();
    ASSERT_TRUE(world.files.isWatchingFolder(folder));

    // A burst of events is one re-scan 0.3 s after the last.
    world.plugin(QStringLiteral("one.sh"));
    world.files.changeFolder(folder);
    world.executor.advance(0.2s);
    world.plugin(QStringLiteral("two.sh"));
    world.files.changeFolder(folder);
    world.executor.advance(0.2s);
    // The clock reads 0.4 s. The first event alone would have led to a re-scan at 0.3 s, but the
    // second one at 0.2 s moved it to 0.5 s.
    EXPECT_TRUE(world.provider->items().empty());
    EXPECT_TRUE(world.provider->isFolderRefreshPending());
    world.executor.advance(0.1s);
    EXPECT_EQ(tileFiles(*world.provider), QStringList({"one.sh", "two.sh"}));
    EXPECT_FALSE(world.provider->isFolderRefreshPending());

    // Without an event the 5 s tick finds the change.
    world.plugin(QStringLiteral("three.sh"));
    world.executor.advance(4s);
    EXPECT_EQ(world.provider->items().size(), 2u);
    // This reaches 5.0 s, the first tick. At 4.5 s, just before, the third file was still not
    // listed.
    world.executor.advance(0.5s);
    EXPECT_EQ(world.provider->items().size(), 3u);

    // Hidden: no watch, no tick, and a re-scan pending when it hid is dropped.
    world.plugin(QStringLiteral("four.sh"));
    // The event leaves a re-scan waiting, and hiding has to drop it together with the watch and
    // the tick. Otherwise the 60 s below would bring in the fourth file while nothing is shown.
    world.files.changeFolder(folder);
    world.provider->overlayDidHide();
    EXPECT_FALSE(world.files.isWatchingFolder(folder));
    EXPECT_FALSE(world.provider->isTicking());
    world.executor.advance(60s);
    EXPECT_EQ(world.provider->items().size(), 3u);
    // Showing scans the folder at once, so a file added while the panel was hidden is there
    // without waiting for an event or a tick.
    world.provider->overlayDidShow();
    EXPECT_EQ(world.provider->items().size(), 4u);
}

// A folder that does not exist yet cannot be watched, so its creation raises no event. The 5 s
// tick is what refreshes the list, and that refresh also starts the watch.
TEST(PluginsProvider, AFolderMadeAfterTheProviderIsWatchedFromTheNextRefresh)
{
    QTemporaryDir parent;
    const QString folder = parent.filePath(QStringLiteral("later"));
    PluginsWorld world(folder);
    world.provider->overlayDidShow();
    EXPECT_FALSE(world.provider->isWatching());
    ASSERT_TRUE(QDir().mkpath(folder));
    writePlugin(folder, QStringLiteral("new.sh"));
    world.executor.advance(5s);
    EXPECT_TRUE(world.files.isWatchingFolder(folder));
    EXPECT_EQ(world.provider->items().size(), 1u);
}

// Forgetting one plugin makes the results of all runs then in progress stale, including those of
// plugins that stay. Such a result must not reach the tile or the cache, but it still has to end
// its run's mark, or the plugin that stays would count as running for good.
TEST(PluginsProvider, ResultsOfRunsStartedBeforeTheStateWasReplacedAreDroppedButClearTheirMarks)
{
    PluginsWorld world;
    const QString kept = world.plugin(QStringLiteral("kept.sh"));
    const QString removed = world.plugin(QStringLiteral("removed.sh"));
    world.approve(kept);
    world.approve(removed);
    world.provider->overlayDidShow();
    ASSERT_EQ(world.runner.files(), QStringList({"kept.sh", "removed.sh"}));

    QFile::remove(removed);
    // Forgetting a plugin drops its trust mark and its running mark right away, without waiting
    // for its run to end.
    world.provider->forgetPlugin(removed);
    EXPECT_EQ(world.trust.unmarked, std::vector<QString>({removed}));
    EXPECT_FALSE(world.provider->isRunning(removed));
    world.finish(0, QStringLiteral("stale"));
    world.finish(1, QStringLiteral("gone"));
    EXPECT_EQ(world.firstLine(kept), std::nullopt) << "a result from before the removal is not applied";
    EXPECT_FALSE(QFile::exists(world.provider->cacheFileURL(kept)));

    // The other plugin is not left marked as running: it runs again at once.
    EXPECT_FALSE(world.provider->isRunning(kept));
    // The dropped result does not count as a last result, so kept.sh is due now and not after its
    // 60 s interval.
    world.provider->runDuePlugins();
    ASSERT_EQ(world.runner.count(), 3u);
    world.finish(2, QStringLiteral("fresh"));
    EXPECT_EQ(world.firstLine(kept), QStringLiteral("fresh"));
}

// Two runs of the same file overlap here. A mark belongs to one run, not just to a path, so the
// end of the first run must leave the second run's mark in place; otherwise a third run could
// start beside the second.
TEST(PluginsProvider, AnOldRunEndingNeverClearsTheMarkOfANewerRun)
{
    PluginsWorld world;
    const QString path = world.plugin(QStringLiteral("p.sh"));
    world.approve(path);
    world.provider->overlayDidShow();
    ASSERT_EQ(world.runner.count(), 1u);

    // A new folder (here the same one) empties the table and starts over.
    world.provider->forgetAllPlugins();
    // The emptied table has to be filled again before the plugin can be run by its path. The new
    // entry knows nothing of the run still going, which is why a second one may start.
    world.provider->refresh();
    world.provider->runPlugin(path);
    ASSERT_EQ(world.runner.count(), 2u);

    // The old run's result is dropped as well: the plugin still counts as running and has no first
    // line.
    world.finish(0, QStringLiteral("old"));
    EXPECT_TRUE(world.provider->isRunning(path));
    world.provider->runPlugin(path);
    EXPECT_EQ(world.runner.count(), 2u) << "one run per file";
    EXPECT_EQ(world.firstLine(path), std::nullopt);
    world.finish(1, QStringLiteral("new"));
    EXPECT_FALSE(world.provider->isRunning(path));
    EXPECT_EQ(world.firstLine(path), QStringLiteral("new"));
}

TEST(PluginsProvider, ADiscardedProviderEndsItsRunsStopsWatchingAndTakesNoLateResult)
{
    // Declared before the world, so the sink is still there while the world and its provider are
    // torn down.
    LogCaptureSink log;
    ScopedLogSink scoped(log);
    PluginsWorld world;
    const QString path = world.plugin(QStringLiteral("slow.sh"));
    world.approve(path);
    world.provider->overlayDidShow();
    // Leaves a folder re-scan pending when the provider goes, so the 30 s below also covers a
    // delayed callback that would reach an object that no longer exists.
    world.files.changeFolder(world.folder.path());
    ASSERT_EQ(world.runner.count(), 1u);
    EXPECT_FALSE(world.runner.calls[0].cancellation.isCancelled());

    world.provider.reset();
    EXPECT_TRUE(world.runner.calls[0].cancellation.isCancelled()) << "the run outlives its row";
    EXPECT_FALSE(world.files.isWatchingFolder(world.folder.path()));
    // The runner still delivers the result after the cancellation, as a process that ends late
    // would. It must leave no trace: no cache folder and no log entry for the run.
    world.finish(0, QStringLiteral("late"));
    world.executor.advance(30s);
    EXPECT_FALSE(QFile::exists(QDir(world.caches.filePath(QStringLiteral("Plugins"))).path()));
    EXPECT_TRUE(log.withFormat(QStringLiteral("plugin %{public}s: exit %d, timedOut %{bool}d, %ld lines")).empty());

    // The next provider starts the plugin again while the old run may still be going.
    world.remake();
    world.provider->overlayDidShow();
    EXPECT_EQ(world.runner.count(), 2u);
}

// Also covers the exit status and the log entry, which are recorded for a run that timed out as
// for any other.
TEST(PluginsProvider, OutputIsKeptInTheCacheAndATimedOutRunKeepsTheLastOne)
{
    LogCaptureSink log;
    ScopedLogSink scoped(log);
    PluginsWorld world;
    const QString path = world.plugin(QStringLiteral("p.sh"));
    world.approve(path);
    world.provider->overlayDidShow();
    const QString cache = world.provider->cacheFileURL(path);
    // The name is a hash of the full path in UTF-8, so plugins with the same file name in
    // different folders keep separate outputs.
    EXPECT_EQ(QFileInfo(cache).fileName(), sha256Text(path.toUtf8()) + QStringLiteral(".out"));

    // One run's result and what must be seen after it. The steps build on each other: the time-out
    // expects the output left by the step before it, so their order matters.
    struct Step {
        const char* label;
        PluginRunResult result;
        std::optional<QString> firstLine;
        QString cached;
        bool timedOut;
    };
    const Step steps[] = {
        {"a failing run still counts", {QStringLiteral("first\n---\nitem"), false, 3}, QStringLiteral("first"), QStringLiteral("first\n---\nitem"), false},
        {"a time-out keeps the last output", {QStringLiteral("partial"), true, 15}, QStringLiteral("first"), QStringLiteral("first\n---\nitem"), true},
        {"empty output is an empty file", {QString(), false, 0}, std::nullopt, QString(), false},
    };
    for (std::size_t index = 0; index < std::size(steps); ++index) {
        const Step& step = steps[index];
        SCOPED_TRACE(step.label);
        // Showing the panel has already started the first run. The later ones are asked for by
        // name, which starts them although no time has passed and the interval is not over.
        if (index > 0)
            world.provider->runPlugin(path);
        ASSERT_EQ(world.runner.count(), index + 1);
        world.runner.finish(index, step.result);
        world.executor.runUntilIdle();
        const auto state = world.provider->state(path);
        // Empty output is still an output, with no header lines. It replaces the earlier one on
        // the tile and in the cache, unlike a time-out, which leaves both as they were.
        ASSERT_TRUE(state && state->output);
        EXPECT_EQ(world.firstLine(path), step.firstLine);
        EXPECT_EQ(state->timedOut, step.timedOut);
        EXPECT_EQ(state->exitStatus, step.result.exitStatus);
        EXPECT_EQ(readText(cache), step.cached);
    }
    // The fourth argument is the line count, taken from the newlines in the output: two of them
    // make 3 lines, and empty output with none counts as 1.
    const auto logged = log.withFormat(QStringLiteral("plugin %{public}s: exit %d, timedOut %{bool}d, %ld lines"));
    ASSERT_EQ(logged.size(), 3u);
    EXPECT_EQ(logged[0].arguments[3].text, QStringLiteral("3"));
    EXPECT_EQ(logged[2].arguments[3].text, QStringLiteral("1"));

    // A new provider shows the cached output of the last run before anything runs...
    const QString other = world.plugin(QStringLiteral("q.sh"));
    world.approve(other);
    // Stands in for an earlier session: the cache file is written by hand, under the name the
    // provider would use, for a plugin that has not run here.
    QDir().mkpath(world.caches.filePath(QStringLiteral("Plugins")));
    QFile file(world.provider->cacheFileURL(other));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("from before");
    file.close();
    world.remake();
    world.provider->refresh();
    EXPECT_EQ(world.firstLine(other), QStringLiteral("from before"));
    // ...and runs it at once all the same.
    world.provider->overlayDidShow();
    EXPECT_TRUE(world.provider->isRunning(other));
}

TEST(PluginsProvider, ACacheThatCannotBeWrittenIsLoggedAndTheOutputStillShows)
{
    LogCaptureSink log;
    ScopedLogSink scoped(log);
    QTemporaryDir blocked;
    // A file where the folder should be.
    const QString cacheDirectory = blocked.filePath(QStringLiteral("file"));
    QFile placeholder(cacheDirectory);
    ASSERT_TRUE(placeholder.open(QIODevice::WriteOnly));
    placeholder.close();
    PluginsWorld world(std::nullopt, false, cacheDirectory);
    const QString path = world.plugin(QStringLiteral("p.sh"));
    world.approve(path);
    world.provider->overlayDidShow();
    // Output is shown whether or not it could be saved, and the failure is logged once for this
    // one run.
    world.finish(0, QStringLiteral("shown"));
    EXPECT_EQ(world.firstLine(path), QStringLiteral("shown"));
    EXPECT_EQ(log.withFormat(QStringLiteral("не записать кэш плагина %{public}s: %{public}s")).size(), 1u);
}

// An approval holds for the exact contents that were approved, so an edit ends it. The mark of a
// plugin made here holds for its path, so its maker can go on editing without being asked again.
TEST(PluginsProvider, TrustFollowsTheBytesForApprovalsAndThePathForPluginsMadeHere)
{
    PluginsWorld world;
    const QString approved = world.plugin(QStringLiteral("approved.sh"));
    const QString made = world.plugin(QStringLiteral("made.sh"));
    world.approve(approved);
    world.trust.userCreated.insert(made);
    world.provider->overlayDidShow();
    ASSERT_EQ(world.runner.count(), 2u);
    world.finish(0, QStringLiteral("a"));
    world.finish(1, QStringLiteral("m"));

    // One changed byte each.
    world.plugin(QStringLiteral("approved.sh"), "echo hellO");
    world.plugin(QStringLiteral("made.sh"), "echo hellO");
    world.provider->refresh();
    const auto approvedState = world.provider->state(approved);
    const auto madeState = world.provider->state(made);
    ASSERT_TRUE(approvedState && madeState);
    EXPECT_FALSE(approvedState->isAllowed);
    EXPECT_TRUE(madeState->isAllowed);
    EXPECT_FALSE(madeState->output) << "changed contents forget the old output";
    // The first tile is approved.sh, which sorts before made.sh. Having lost its approval, it has
    // the title of a plugin not seen before.
    EXPECT_EQ(world.provider->items()[0].title, Localization().localizedString(QStringLiteral("plugins.newPluginTile")));

    // The changed plugin made here is due at once; the other waits for a new approval.
    world.provider->runDuePlugins();
    // The first two runs are skipped, as they came before the edit. Forgetting the old output also
    // forgot when it arrived, which makes made.sh due again without any time passing.
    EXPECT_EQ(world.runner.files().mid(2), QStringList({"made.sh"}));
    // Asking for the plugin by name does not get round the missing approval: the count stays at 2
    // + 1 = 3.
    world.provider->runPlugin(approved);
    EXPECT_EQ(world.runner.count(), 3u);
}

TEST(PluginsProvider, MarksOfPluginsMadeHereThatLeftTheFolderAreDropped)
{
    PluginsWorld world;
    // Links in the temporary path are resolved first, since the provider names files by their
    // resolved paths and the marks are compared with those.
    const QString folder = QFileInfo(world.folder.path()).canonicalFilePath();
    const QString present = world.plugin(QStringLiteral("present.sh"));
    const QString gone = folder + QStringLiteral("/gone.sh");
    const QString elsewhere = QStringLiteral("/nonexistent-elsewhere/gone.sh");
    // This path begins with the same characters as the folder's but lies outside it. A prefix
    // comparison without the separator would drop its mark by mistake.
    const QString sibling = folder + QStringLiteral("-sibling/gone.sh");
    world.trust.userCreated = {present, gone, elsewhere, sibling};
    world.provider->refresh();
    // One of the four marks goes. The file that is present keeps its mark, and the two missing
    // files outside this folder are not for this provider to judge.
    EXPECT_EQ(world.trust.unmarked, std::vector<QString>({gone}));
}

// Builds the provider by hand with the real runner and launcher, because the examples themselves
// have to work: they are executable, allowed without a question, and finish in the shell.
TEST(PluginsProvider, ANewFolderGetsTheExamplesAndTheFirstOpeningRunsThem)
{
    QTemporaryDir parent;
    QTemporaryDir caches;
    const QString folder = parent.filePath(QStringLiteral("Plugins"));
    ManualExecutor executor;
    LinuxProcessLauncher launcher;
    const SystemPluginRunner runner(executor, launcher, QStringLiteral("/bin/zsh"));
    SimFileWatcher files;
    RecordingWorkspace workspace;
    ScriptedAlerts alerts;
    TrustStore trust;
    // The row starts without a folder or a name. The provider's constructor has to fill in both,
    // create the folder and save once, before any refresh.
    auto row = std::make_shared<TabRow>(TabRowType::plugins);
    int saves = 0;
    RecordingFileActions fileActions;
    SimCommandLauncher commands;
    PluginsProvider provider(row, workspace, trust.records(), runner, alerts, fileActions, commands, files, executor, Localization(),
        pluginOptions(caches.path(), true, folder), [&saves] { ++saves; });
    EXPECT_EQ(row->folderPath.get(), std::optional<QString>(folder));
    EXPECT_EQ(row->name.get(), QStringLiteral("Plugins"));
    EXPECT_EQ(saves, 1);
    EXPECT_TRUE(QFile::exists(QDir(folder).filePath(QStringLiteral("README.md"))));
    QStringList exampleNames;
    for (const auto& example : PluginExamples::examples())
        exampleNames.append(example.fileName);
    for (const QString& name : exampleNames)
        EXPECT_TRUE(QFileInfo(QDir(folder).filePath(name)).isExecutable()) << name.toStdString();

    // Written after the examples and without a mark or an approval, so this file shows that the
    // trust given to the examples does not extend to whatever else is in the folder.
    const QString unknown = writePlugin(folder, QStringLiteral("mine.sh"), "echo mine");
    provider.refresh();
    provider.overlayDidShow();
    const QString manage = QFileInfo(QDir(folder).filePath(QStringLiteral("manage-plugins.1d.sh"))).canonicalFilePath();
    // Waits for a real process, up to 60 s, while the executor goes on delivering its work.
    ASSERT_TRUE(executor.runUntil([&] { return !provider.isRunning(manage); }, 60s));

    const auto state = provider.state(manage);
    ASSERT_TRUE(state && state->output);
    EXPECT_EQ(state->exitStatus, 0);
    ASSERT_FALSE(state->output->headerLines.empty());
    EXPECT_EQ(state->output->headerLines.front().text, QStringLiteral("Plugins"));
    // The run carried the row's id into the plugin's own links.
    const QString id = row->id.toString(QUuid::WithoutBraces).toUpper();
    // Read from the cache, which holds the raw text, because the links are parameters and not part
    // of the header texts.
    EXPECT_TRUE(readText(provider.cacheFileURL(manage)).contains(QStringLiteral("?row=") + id));

    EXPECT_EQ(provider.items().front().userData, manage);
    EXPECT_FALSE(provider.isRunning(unknown));
    const auto mine = std::ranges::find(provider.items(), std::optional<QString>(unknown), &RowItem::userData);
    ASSERT_NE(mine, provider.items().end());
    EXPECT_EQ(mine->title, Localization().localizedString(QStringLiteral("plugins.newPluginTile")));
    EXPECT_FALSE(QFile::exists(provider.cacheFileURL(unknown)));

    // Every example run ends before the provider goes.
    for (const QString& name : exampleNames) {
        // The same resolved form as above. With an unresolved path the lookup could miss the
        // running plugin, and the wait would end at once.
        const QString path = QFileInfo(QDir(folder).filePath(name)).canonicalFilePath();
        EXPECT_TRUE(executor.runUntil([&] { return !provider.isRunning(path); }, 60s)) << name.toStdString();
    }
    // The tick ends before the executor does.
    provider.overlayDidHide();
    executor.runUntilIdle();
}

// Someone's own folder gets neither the README nor the other examples, and the script already
// there stays. The file list is compared as a whole, so anything extra fails.
TEST(PluginsProvider, AnExistingFolderOnlyGetsTheManagementPlugin)
{
    QTemporaryDir folder;
    writePlugin(folder.path(), QStringLiteral("own.sh"));
    PluginsWorld world(folder.path(), true);
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList({"manage-plugins.1d.sh", "own.sh"}));
    EXPECT_EQ(world.row->folderPath.get(), std::optional(folder.path()));
    EXPECT_EQ(world.row->name.get(), QFileInfo(folder.path()).fileName()) << "an unnamed row is named after its folder";
    EXPECT_EQ(world.saves, 1);
}

// A question is asked about the contents as they were when it opened. An approval is recorded for
// those contents, and it leads to a run only if the panel is still shown when the answer arrives.
TEST(PluginsProvider, ApprovingANewPluginRecordsWhatWasShownAndRunsItWhileShown)
{
    PluginsWorld world;
    const QString path = world.plugin(QStringLiteral("new.sh"));
    world.provider->overlayDidShow();
    ASSERT_EQ(world.runner.count(), 0u);
    // A copy, as the refreshes below rebuild the provider's items. The same tile serves each case,
    // because it names its file by path.
    const RowItem tile = world.provider->items().at(0);

    // The first three flags set up the case and the last two say what must follow. An approval
    // given while hidden is recorded without a run, so those two can differ.
    struct Case {
        const char* label;
        bool answer;
        bool visible;
        bool editedDuringQuestion;
        bool recorded;
        bool runs;
    };
    // The refused and the edited case leave nothing recorded, and the edit stays in the file. The
    // two cases after it therefore approve the edited contents.
    const Case cases[] = {
        {"refused", false, true, false, false, false},
        {"file changed meanwhile", true, true, true, false, false},
        {"approved while hidden", true, false, false, true, false},
        {"approved while shown", true, true, false, true, true},
    };
    int edits = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Makes the plugin new again for each case; the refresh then takes the approval of the
        // case before it off the state.
        world.trust.approved.clear();
        world.provider->refresh();
        const std::size_t runsBefore = world.runner.count();
        if (c.visible)
            world.provider->overlayDidShow();
        else
            world.provider->overlayDidHide();
        world.alerts.asked.clear();
        world.provider->activate(tile);
        // A second click while the question is open asks nothing more.
        world.provider->activate(tile);
        // The edit falls between the question and the answer. The contents no longer match what
        // the user was asked about, so even a yes records nothing.
        if (c.editedDuringQuestion)
            world.plugin(QStringLiteral("new.sh"), "echo edited " + QByteArray::number(++edits));
        EXPECT_EQ(world.alerts.asked, QStringList({path}));
        ASSERT_TRUE(world.alerts.answer(c.answer));
        world.executor.runUntilIdle();
        EXPECT_EQ(world.trust.approved.size(), c.recorded ? 1u : 0u);
        if (c.recorded) {
            // What is recorded is the digest of the contents, not the path, which is why a later
            // edit ends the approval.
            EXPECT_EQ(*world.trust.approved.begin(), *fileDigestText(path));
        }
        EXPECT_EQ(world.provider->state(path)->isAllowed, c.recorded);
        EXPECT_EQ(world.runner.count() - runsBefore, c.runs ? 1u : 0u);
    }

    // A trusted tile asks nothing.
    world.alerts.asked.clear();
    world.provider->activate(tile);
    EXPECT_TRUE(world.alerts.asked.isEmpty());
}

// The question ends with the provider or the panel, and an answer that arrives after the
// provider went touches nothing: neither the provider nor the trust records, which may be gone
// with it. Its tile asks again.
TEST(PluginsProvider, AQuestionOutlivedByItsProviderOrPanelIsLeftAlone)
{
    // Crosses two moments with two endings: the question is still open or just answered, and then
    // the provider goes or the panel hides.
    struct Case {
        const char* label;
        bool answeredFirst;
        bool hides;
        std::size_t recorded;
    };
    // Just one case records an approval: the answer was given and the provider still exists,
    // though hidden. With the provider gone, even an answer given before that is dropped.
    const Case cases[] = {
        {"dropped while open", false, false, 0u},
        {"dropped after the answer", true, false, 0u},
        {"hidden while open", false, true, 0u},
        {"hidden after the answer", true, true, 1u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        PluginsWorld world;
        world.plugin(QStringLiteral("new.sh"));
        world.provider->overlayDidShow();
        world.provider->activate(world.provider->items().at(0));
        ASSERT_EQ(world.alerts.open.size(), 1u);
        // Held as its own copy, so it can still be checked after the question has been answered
        // and the provider is gone.
        const CancellationToken ending = world.alerts.open.front().ending;
        // The executor is not run between the answer and the ending, so the provider has not yet
        // handled the answer when it goes or hides.
        if (c.answeredFirst)
            world.alerts.answer(true);
        if (c.hides)
            world.provider->overlayDidHide();
        else
            world.provider.reset();
        EXPECT_TRUE(ending.isCancelled());
        // Answers a question that is still open after its ending, which is the late answer that
        // must touch nothing.
        world.alerts.answerAll();
        world.executor.runUntilIdle();
        EXPECT_EQ(world.trust.approved.size(), c.recorded);
        // Long enough for two 5 s ticks, so a run started by a leftover tick would be seen as
        // well.
        world.executor.advance(10s);
        EXPECT_EQ(world.runner.count(), 0u) << "nothing runs while hidden, nor for a provider that is gone";
    }
}

// A folder chosen after the provider went changes nothing.
TEST(PluginsProvider, AFolderChosenAfterTheProviderWentChangesNothing)
{
    PluginsWorld world;
    // Keeps the chooser open with its callback stored, so the answer can be given after the
    // provider is gone.
    world.fileActions.answersChoosers = false;
    QTemporaryDir other;
    const int savesBefore = world.saves;
    world.provider->handleRowMenuAction(RowMenuAction::Kind::chooseFolder);
    ASSERT_EQ(world.fileActions.openChoosers.size(), 1u);
    world.provider.reset();
    // The callback outlives the provider that made it and must notice that. The row belongs to the
    // world and is still there, so a change to its folder would show.
    world.fileActions.openChoosers.front()(QUrl::fromLocalFile(other.path()));
    EXPECT_EQ(world.row->folderPath.get(), std::optional<QString>(world.folder.path()));
    EXPECT_EQ(world.saves, savesBefore);
}

// The header menu and the tile's reveal reach the files and pages they name; another folder
// renames the row and replaces what it lists.
TEST(PluginsProvider, RowMenuAndRevealReachTheirFilesAndPages)
{
    PluginsWorld world;
    const QString weather = world.plugin(QStringLiteral("weather.5m.sh"));
    world.provider->refresh();
    ASSERT_EQ(world.provider->items().size(), 1u);

    world.provider->perform(RowAction::openInFinder, world.provider->items().front());
    EXPECT_EQ(world.fileActions.revealed, std::vector<QUrl> {QUrl::fromLocalFile(weather)});

    using Kind = RowMenuAction::Kind;
    // Four actions but three pages: clearShelf belongs to another kind of row and must fall
    // through without opening anything.
    for (const Kind kind : {Kind::getMorePlugins, Kind::writingPlugins, Kind::howPluginsWork, Kind::clearShelf})
        world.provider->handleRowMenuAction(kind);
    EXPECT_EQ(world.workspace.opened, (std::vector<QUrl> {PluginRowMenu::pluginCatalogueURL(), PluginRowMenu::pluginFormatGuideURL(),
                                          PluginRowMenu::pluginsGuideURL()}))
        << "a case of another row does nothing";

    // No folder has been set as the answer yet, so the chooser returns as if cancelled.
    world.provider->handleRowMenuAction(Kind::chooseFolder);
    EXPECT_EQ(world.row->folderPath.get(), std::optional<QString>(world.folder.path())) << "cancelled: nothing changes";
    const int savesBefore = world.saves;

    QTemporaryDir other;
    // A named folder inside the temporary one, so the row's new name is known in advance.
    const QString tools = other.filePath(QStringLiteral("Tools"));
    ASSERT_TRUE(QDir().mkpath(tools));
    const QString clock = writePlugin(tools, QStringLiteral("clock.1m.sh"), "echo tick");
    world.fileActions.chosenFolder = QUrl::fromLocalFile(tools);
    // The number has to grow with the folder change, as that is how results of runs begun in the
    // old folder are told apart and dropped.
    const auto generation = world.provider->stateGeneration();
    world.provider->handleRowMenuAction(Kind::chooseFolder);
    EXPECT_EQ(world.row->folderPath.get(), std::optional<QString>(tools));
    EXPECT_EQ(world.row->name.get(), QStringLiteral("Tools"));
    EXPECT_EQ(world.saves, savesBefore + 1);
    EXPECT_GT(world.provider->stateGeneration(), generation);
    EXPECT_FALSE(world.provider->state(weather));
    EXPECT_EQ(world.provider->pluginFiles(), QStringList {QFileInfo(clock).canonicalFilePath()});
}
