/*
 * Checks that a process watcher turns workspace notifications into events, and that it finds by
 * itself launches and quits whose notifications never came. A scene starts with two running
 * applications, watch() builds the watcher, and its events are recorded as lines of text that the
 * tests compare. Time moves when a test advances the executor. Missed changes are looked for when
 * the main queue runs empty and enough time has passed since the last check, so most tests end a
 * step with idleAfter().
 */
#include "GlassmithWorld.h"

#include "Glassmith/tracking/ProcessWatcher.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace glassmith;
using namespace glassmith::test;
using lumenfly::ActivationPolicy;
using lumenfly::Seconds;
using lumenfly::WorkspaceEvent;
using Kind = ProcessEvent::Kind;

namespace {

// The array is indexed by the enum's value, so its order has to match ProcessEvent::Kind, and a
// new kind needs a name here before it is used.
const char* kindName(Kind kind)
{
    static const char* const names[] = {"applicationWillLaunch", "applicationLaunched", "applicationTerminated",
        "applicationActivated", "applicationDeactivated", "spaceChanged"};
    return names[static_cast<int>(kind)];
}

// A running regular application and a running accessory one.
struct ProcessScene {
    // Both applications run before watch() is called, so their launches leave nothing in the event
    // list.
    ProcessScene()
    {
        editor = launch("Editor");
        helper = launch("Helper", ActivationPolicy::accessory);
    }

    static lumenfly::SimDesktop::LaunchSpec spec(const char* name, ActivationPolicy policy)
    {
        lumenfly::SimDesktop::LaunchSpec spec;
        spec.localizedName = QString::fromLatin1(name);
        spec.bundleIdentifier = QStringLiteral("com.example.") + QString::fromLatin1(name);
        spec.activationPolicy = policy;
        return spec;
    }
    std::int32_t launch(const char* name, ActivationPolicy policy = ActivationPolicy::regular)
    {
        return world.desktop.launchApp(spec(name, policy));
    }
    // A launch or a quit whose notification went missing.
    std::int32_t launchUnnoticed(const char* name, ActivationPolicy policy = ActivationPolicy::regular)
    {
        return world.desktop.launchSilently(spec(name, policy));
    }
    void quitUnnoticed(std::int32_t pid) { world.desktop.vanish(pid); }

    // Builds the watcher and subscribes to it. The scene owns the watcher, so the returned
    // reference is good until the pointer is reset or watch() is called again. The handler
    // captures the scene's address, so a scene must stay where it was made.
    ProcessWatcher& watch()
    {
        watcher = std::make_unique<ProcessWatcher>(context);
        subscription = watcher->events().subscribe([this](const ProcessEvent& event) {
            // The application, when there is one, is the process the event names.
            const bool carriesApplication = event.kind != Kind::applicationTerminated && event.kind != Kind::spaceChanged;
            EXPECT_EQ(event.application.has_value(), carriesApplication) << kindName(event.kind);
            if (event.application) {
                EXPECT_EQ(event.application->pid, event.pid);
            }
            events.push_back(QStringLiteral("%1 %2").arg(QLatin1String(kindName(event.kind))).arg(event.pid));
        });
        return *watcher;
    }

    // The main queue runs out of work after time has passed, as it does at every pause of the
    // main loop.
    void idleAfter(double seconds)
    {
        world.executor.advance(Seconds(seconds));
        // Advancing the clock does not cause a check. The empty task gives the main queue
        // something to finish, so that it becomes idle again.
        world.executor.main().post([] {});
        world.executor.runUntilIdle();
    }

    static QString event(Kind kind, std::int32_t pid) { return QStringLiteral("%1 %2").arg(QLatin1String(kindName(kind))).arg(pid); }

    GlassmithWorld world;
    // Refers into the world, which must therefore be declared before it.
    ModuleContext& context = world.context;
    std::unique_ptr<ProcessWatcher> watcher;
    lumenfly::Subscription subscription;
    QStringList events;
    std::int32_t editor = 0;
    std::int32_t helper = 0;
};

TEST(ProcessWatcherTest, NotificationsBecomeEventsForRegularApplications)
{
    using Scene = ProcessScene;
    // The activation policy filters launches and activations but not quits: an accessory launch
    // yields nothing, while an accessory quit is still reported as terminated.
    const struct {
        const char* name;
        // Returns the process the events name.
        std::function<std::int32_t(Scene&)> act;
        std::vector<Kind> expected;
    } cases[] = {
        {"a regular launch", [](Scene& scene) { return scene.launch("Notes"); },
            {Kind::applicationWillLaunch, Kind::applicationLaunched}},
        {"an accessory launch", [](Scene& scene) { return scene.launch("Agent", ActivationPolicy::accessory); }, {}},
        {"a background launch", [](Scene& scene) { return scene.launch("Daemon", ActivationPolicy::prohibited); }, {}},
        {"a regular quit",
            [](Scene& scene) {
                scene.world.desktop.quitApp(scene.editor);
                return scene.editor;
            },
            {Kind::applicationTerminated}},
        {"an accessory quit",
            [](Scene& scene) {
                scene.world.desktop.quitApp(scene.helper);
                return scene.helper;
            },
            {Kind::applicationTerminated}},
        {"a regular activation",
            [](Scene& scene) {
                scene.world.desktop.activateApp(scene.editor);
                return scene.editor;
            },
            {Kind::applicationActivated}},
        {"an accessory taking the front from a regular one",
            [](Scene& scene) {
                scene.world.desktop.activateApp(scene.editor);
                // Drops the editor's own activation, so that only what the helper's activation
                // causes is compared.
                scene.events.clear();
                scene.world.desktop.activateApp(scene.helper);
                // The event names the application that lost the front, not the accessory that took
                // it.
                return scene.editor;
            },
            {Kind::applicationDeactivated}},
        {"a hidden application",
            [](Scene& scene) {
                scene.world.desktop.hideApp(scene.editor);
                return scene.editor;
            },
            {}},
        {"a Space change",
            [](Scene& scene) {
                scene.world.desktop.switchSpace(scene.world.desktop.addSpace());
                // A Space change belongs to no process, so its event is expected with 0 as the
                // process number.
                return 0;
            },
            {Kind::spaceChanged}},
        {"a launch without an application",
            [](Scene& scene) {
                // Sent by hand, since a launch made through the desktop has an application to
                // report. The watcher must ignore a notification that has none.
                scene.world.desktop.workspace().notifications().send({WorkspaceEvent::Kind::didLaunchApplication, std::nullopt});
                return 0;
            },
            {}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        Scene scene;
        scene.watch();
        const auto pid = testCase.act(scene);
        // The reconcile after a change it heard of finds nothing more.
        scene.idleAfter(1.5);

        QStringList expected;
        for (const auto kind : testCase.expected)
            expected << Scene::event(kind, pid);
        EXPECT_EQ(scene.events, expected);
    }
}

TEST(ProcessWatcherTest, TheFrontApplicationIsTheWorkspacesAtFirstAndThenTheLastRegularOneActivated)
{
    ProcessScene scene;
    // Activated before the watcher exists, so the answer below can only come from the workspace,
    // and an accessory is accepted there.
    scene.world.desktop.activateApp(scene.helper);
    auto& watcher = scene.watch();
    ASSERT_TRUE(watcher.frontmostApplication());
    EXPECT_EQ(watcher.frontmostApplication()->pid, scene.helper);

    scene.world.desktop.activateApp(scene.editor);
    EXPECT_EQ(watcher.frontmostApplication()->pid, scene.editor);
    scene.world.desktop.activateApp(scene.helper);
    // The helper is in front on the desktop, but an accessory's activation does not replace the
    // last regular application.
    EXPECT_EQ(watcher.frontmostApplication()->pid, scene.editor);
}

TEST(ProcessWatcherTest, ReconcilingRepairsMissedChangesWhenTheProcessesChange)
{
    ProcessScene scene;
    scene.watch();

    // A check that finds the processes unchanged still counts, and only a pause of the main loop checks.
    scene.idleAfter(1.2);
    const auto notes = scene.launchUnnoticed("Notes");
    scene.idleAfter(0.5);
    EXPECT_TRUE(scene.events.isEmpty());
    // By now 2.0 seconds have passed since the last check, but the main queue has not gone through
    // a pause, so nothing may be reported.
    scene.world.executor.advance(Seconds(1.5));
    EXPECT_TRUE(scene.events.isEmpty());
    scene.idleAfter(0);
    EXPECT_EQ(scene.events, QStringList {ProcessScene::event(Kind::applicationLaunched, notes)});

    scene.events.clear();
    const auto mail = scene.launchUnnoticed("Mail");
    scene.idleAfter(0.5);
    EXPECT_TRUE(scene.events.isEmpty());
    // The pause at 0.5 seconds was too early and did not restart the wait; at 0.5 + 0.6 = 1.1
    // seconds the check runs.
    scene.idleAfter(0.6);
    EXPECT_EQ(scene.events, QStringList {ProcessScene::event(Kind::applicationLaunched, mail)});

    // A quit and a launch between two checks leave the count as it was; the quit is still found.
    scene.events.clear();
    scene.quitUnnoticed(notes);
    // An accessory keeps the number of processes level without adding an event of its own, so the
    // quit stands alone in the list.
    scene.launchUnnoticed("Agent", ActivationPolicy::accessory);
    scene.idleAfter(1.5);
    EXPECT_EQ(scene.events, QStringList {ProcessScene::event(Kind::applicationTerminated, notes)});
}

TEST(ProcessWatcherTest, StopSilencesItAndStartObservesAfresh)
{
    ProcessScene scene;
    auto& watcher = scene.watch();

    // Stopping ends both ways of noticing a change: the notification for Notes and the later
    // check.
    watcher.stop();
    const auto notes = scene.launch("Notes");
    scene.idleAfter(1.5);
    EXPECT_TRUE(scene.events.isEmpty());

    // The launch it missed is known again, so a count change finds nothing to repair.
    watcher.start();
    // Changes the number of processes, which prompts a check, without being reported itself. Notes
    // would turn up here if starting had not taken in the processes already running.
    scene.launch("Agent", ActivationPolicy::accessory);
    scene.idleAfter(1.5);
    EXPECT_TRUE(scene.events.isEmpty());

    // Starting while already started must not observe twice, or each event for Mail would be
    // recorded double.
    watcher.start();
    const auto mail = scene.launch("Mail");
    EXPECT_EQ(scene.events, (QStringList {ProcessScene::event(Kind::applicationWillLaunch, mail),
                                ProcessScene::event(Kind::applicationLaunched, mail)}));

    // Destroyed, it is reached by nothing more.
    scene.events.clear();
    // The subscription is still held here; the watcher alone goes away, and neither notifications
    // nor idle pauses may touch it afterwards.
    scene.watcher.reset();
    scene.world.desktop.quitApp(notes);
    scene.launch("Photos");
    scene.idleAfter(1.5);
    EXPECT_TRUE(scene.events.isEmpty());
}

} // namespace
