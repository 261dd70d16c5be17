/*
 * Checks how open windows become tiles, how overlapping refreshes settle and how actions on a tile
 * reach its window. The tests launch applications and create windows in an AppWindowsWorld, then
 * call refresh(), which only begins a listing, and settle(), which lets it finish before the tiles
 * are read. Where the moment of an answer matters, HeldListings takes the place of the listing
 * service: a refresh leaves a pending answer there, and the test delivers it with answer().
 * Provider and tests share the identifier made by tileID, so later actions can be asked with a
 * tile that holds nothing else.
 */
#include "AppWindowsWorld.h"

#include "runtime/CompletionAwaiter.h"

#include "support/IconThemes.h"
#include "support/Printers.h"
#include "support/StoredResult.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using namespace lumenfly;
using lumenfly::test::AppWindowsWorld;

namespace {

using Ids = std::vector<QString>;

Ids idsOf(const std::vector<RowItem>& items)
{
    Ids ids;
    for (const auto& item : items)
        ids.push_back(item.id);
    return ids;
}

// Has to match the identifiers the provider makes; process 12 and window 3 give win-12-3.
QString tileID(std::int32_t pid, std::uint32_t window)
{
    return QStringLiteral("win-%1-%2").arg(pid).arg(window);
}

WindowInfo windowOf(std::int32_t pid, std::uint32_t number, const QString& title)
{
    WindowInfo made;
    made.id = number;
    made.pid = pid;
    made.title = title;
    made.frame = {100, 100, 800, 600};
    return made;
}

// Identifier and user data hold the same text, as in the provider's own tiles. With nothing else
// filled in, an action has to find its window by that text.
RowItem tile(const QString& id)
{
    RowItem made;
    made.id = id;
    made.userData = id;
    return made;
}

// Window listings that answer only when the test says, so that two of them can overlap.
class HeldListings final : public AccessibilityClient {
public:
    explicit HeldListings(ManualExecutor& executor) : executor(executor) {}
    // A listing never answered would leave its task waiting for good.
    ~HeldListings() override
    {
        // Answers already given left an empty function behind and are skipped. The rest get an
        // empty listing, and the executor then runs so that the waiting tasks end while it and
        // this object still exist.
        for (auto& deliver : pending) {
            if (deliver)
                deliver({});
        }
        executor.runUntilIdle();
    }

    QCoro::Task<std::vector<WindowInfo>> allWindows(bool includeMinimized) override
    {
        withMinimized.push_back(includeMinimized);
        // Nothing is answered here: the awaiter's callback is stored and the task stays suspended
        // until answer() or the destructor calls it. A listing's place in pending is the order in
        // which it was asked for.
        CompletionAwaiter<std::vector<WindowInfo>> answer(executor,
            [this](CompletionAwaiter<std::vector<WindowInfo>>::Deliver deliver) { pending.push_back(std::move(deliver)); });
        co_return co_await answer;
    }
    QCoro::Task<std::vector<WindowInfo>> windowsOfApplication(RunningApplication, std::optional<bool>) override { co_return {}; }

    // The listing asked in that place, in order of asking.
    void answer(std::size_t index, std::vector<WindowInfo> windows)
    {
        // Takes the callback out and leaves an empty one, so it is called once and the places of
        // the other listings do not shift. at() throws for a listing not yet asked for. Running
        // the executor lets the provider handle the answer before the test goes on.
        std::exchange(pending.at(index), {})(std::move(windows));
        executor.runUntilIdle();
    }

    std::vector<bool> withMinimized;

private:
    ManualExecutor& executor;
    std::vector<CompletionAwaiter<std::vector<WindowInfo>>::Deliver> pending;
};

TEST(AppWindowsProviderTest, OneTileForEachListedWindowInTheListingsOrder)
{
    AppWindowsWorld world;
    const auto editor = world.launch(QStringLiteral("Editor"));
    const auto nameless = world.launch(std::nullopt);
    struct Case {
        const char* name;
        std::int32_t pid;
        std::optional<QString> windowTitle;
        bool isMinimized;
        QString title;
        std::optional<QString> subtitle;
        // Filled in once the window exists, which is why the cases are not const.
        std::uint32_t number = 0;
    };
    // The title is the window's text without the white space around it. When nothing is left the
    // application's name stands in, and when that is missing too the title is empty and there is
    // no subtitle.
    Case cases[] = {
        {"blanks and a line break around the text", editor, QStringLiteral("  Report \n"), false, QStringLiteral("Report"),
            QStringLiteral("Editor")},
        {"an empty title", editor, QString(), false, QStringLiteral("Editor"), QStringLiteral("Editor")},
        {"only white space", editor, QStringLiteral(" \t\n "), false, QStringLiteral("Editor"), QStringLiteral("Editor")},
        {"minimised", editor, QStringLiteral("Draft"), true, QStringLiteral("Draft"), QStringLiteral("Editor")},
        {"an application without a name", nameless, QString(), false, QString(), std::nullopt},
    };
    for (auto& testCase : cases)
        testCase.number = world.window(testCase.pid, testCase.windowTitle, testCase.isMinimized);
    world.start();

    world.provider->refresh();
    world.settle();

    // The same listing asked directly, minimised windows included. The provider is held to its
    // order, not to that in which the windows were created.
    const auto listed = test::store(world.service.allWindows(true));
    world.settle();
    ASSERT_TRUE(listed->has_value());
    Ids listedIDs;
    for (const auto& window : **listed)
        listedIDs.push_back(tileID(window.pid, window.id));
    // Without this, two empty lists would compare equal.
    ASSERT_EQ(listedIDs.size(), std::size(cases));
    EXPECT_EQ(idsOf(world.provider->items()), listedIDs);

    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const QString id = tileID(testCase.pid, testCase.number);
        // Points into the provider's own list, so no refresh may come before its last use.
        const auto found = std::ranges::find(world.provider->items(), id, &RowItem::id);
        ASSERT_NE(found, world.provider->items().end());
        EXPECT_EQ(found->title, testCase.title);
        EXPECT_EQ(found->subtitle, testCase.subtitle);
        EXPECT_EQ(found->preview, std::optional(PreviewSource::window(testCase.number)));
        EXPECT_EQ(found->userData, std::optional(id));
        EXPECT_FALSE(found->removable);
        EXPECT_EQ(world.provider->itemActions(*found), std::vector {RowAction::closeWindow});

        const auto byTile = world.provider->windowInfoForItemID(id);
        ASSERT_TRUE(byTile);
        EXPECT_EQ(byTile->id, testCase.number);
        EXPECT_EQ(byTile->isMinimized, testCase.isMinimized);
        const auto byNumber = world.provider->windowInfoForWindowID(testCase.number);
        ASSERT_TRUE(byNumber);
        EXPECT_EQ(byNumber->pid, testCase.pid);
    }
    // A number no window has, alone or inside a well-formed identifier, finds nothing.
    EXPECT_EQ(world.provider->windowInfoForWindowID(987654), std::nullopt);
    EXPECT_EQ(world.provider->windowInfoForItemID(tileID(editor, 987654)), std::nullopt);
}

TEST(AppWindowsProviderTest, ATilesIconIsItsApplicationsEntrysElseTheOneItShows)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString iconPath = folder.filePath(QStringLiteral("editor.png"));
    // Each source has a colour of its own, dark cyan for the file and dark red for the picture an
    // application shows, so a pixel tells where an icon came from.
    QImage entryIcon(32, 32, QImage::Format_ARGB32);
    entryIcon.fill(Qt::darkCyan);
    ASSERT_TRUE(entryIcon.save(iconPath));
    const auto writeEntry = [&](const QString& name, const QString& icon) {
        const QString path = folder.filePath(name + QStringLiteral(".desktop"));
        QFile entry(path);
        EXPECT_TRUE(entry.open(QIODevice::WriteOnly));
        entry.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=%1\nIcon=%2\n").arg(name, icon).toUtf8());
        return path;
    };
    const QString entryPath = writeEntry(QStringLiteral("editor"), iconPath);
    QImage shownIcon(48, 48, QImage::Format_ARGB32);
    shownIcon.fill(Qt::darkRed);
    // A theme with the generic application icon, which must not hide the picture a window shows.
    const test::KeptIconTheme keptTheme;
    test::writeIconTheme(folder.filePath(QStringLiteral("icons")), QStringLiteral("Plain"), QString(),
        {{QStringLiteral("apps"), QStringLiteral("application-x-executable"), Qt::yellow}});
    QIcon::setThemeSearchPaths({folder.filePath(QStringLiteral("icons"))});
    QIcon::setThemeName(QStringLiteral("Plain"));

    AppWindowsWorld world;
    // The system names no bundle for it; the workspace service knows its entry.
    const auto editor = world.launch(QStringLiteral("Editor"));
    RunningAppInfo editorInfo;
    editorInfo.pid = editor;
    editorInfo.bundleURL = QUrl::fromLocalFile(entryPath);
    SimDesktop::LaunchSpec clock;
    clock.localizedName = QStringLiteral("Clock");
    clock.icon = shownIcon;
    const auto withPicture = world.desktop.launchApp(clock);
    // Its entry names an icon no theme has: the picture it shows stands in.
    SimDesktop::LaunchSpec viewer;
    viewer.localizedName = QStringLiteral("Viewer");
    viewer.icon = shownIcon;
    const auto unthemed = world.desktop.launchApp(viewer);
    RunningAppInfo viewerInfo;
    viewerInfo.pid = unthemed;
    viewerInfo.bundleURL = QUrl::fromLocalFile(writeEntry(QStringLiteral("viewer"), QStringLiteral("no-theme-has-this-icon")));
    // Clock and Plain are left out, so the workspace knows no entry for them. Clock falls back on
    // the picture it shows; Plain has none and gets no icon, although the theme holds a generic
    // one.
    world.workspace.running = {editorInfo, viewerInfo};
    const auto plain = world.launch(QStringLiteral("Plain"));
    struct Case {
        const char* name;
        std::int32_t pid;
        std::optional<QColor> colour;
    };
    const Case cases[] = {
        {"its desktop entry's", editor, QColor(Qt::darkCyan)},
        {"the one the application shows", withPicture, QColor(Qt::darkRed)},
        {"the one shown when its entry's is nowhere", unthemed, QColor(Qt::darkRed)},
        {"none", plain, std::nullopt},
    };
    // The case's name is the window's title, by which its tile is found below.
    for (const auto& c : cases)
        world.window(c.pid, QString::fromUtf8(c.name));
    world.start();
    world.provider->refresh();
    world.settle();

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto tile = std::ranges::find(world.provider->items(), QString::fromUtf8(c.name), &RowItem::title);
        ASSERT_NE(tile, world.provider->items().end());
        ASSERT_EQ(tile->iconImage.has_value(), c.colour.has_value());
        if (c.colour) {
            EXPECT_EQ(tile->iconImage->pixelColor(tile->iconImage->width() / 2, tile->iconImage->height() / 2), *c.colour);
        }
    }
}

TEST(AppWindowsProviderTest, ANewerRefreshWinsOverAnOlderOneStillListing)
{
    struct Case {
        const char* name;
        // Which of the two listings answers first.
        std::size_t firstAnswered;
    };
    // 1 is the place of the second listing, so in the first case the newer one answers first.
    const Case cases[] = {{"the older listing arrives last", 1}, {"the older listing arrives first", 0}};
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        AppWindowsWorld world;
        const auto pid = world.launch(QStringLiteral("Editor"));
        HeldListings listings(world.executor);
        const auto provider = world.makeProvider(listings);
        std::vector<Ids> heard;
        const auto subscription = provider->observeItems([&](const std::vector<RowItem>& items) { heard.push_back(idsOf(items)); });

        provider->refresh();
        // The second call comes while the first listing is still open. From here on the first is
        // out of date, whichever answers first.
        provider->refresh();
        EXPECT_TRUE(provider->items().empty()) << "a refresh does not wait for its listing";
        EXPECT_TRUE(provider->isRefreshing());
        const std::vector<WindowInfo> answers[] = {{windowOf(pid, 1, QStringLiteral("Old"))}, {windowOf(pid, 2, QStringLiteral("New"))}};
        const std::size_t first = testCase.firstAnswered;
        listings.answer(first, answers[first]);
        listings.answer(1 - first, answers[1 - first]);

        // One notice in both cases: the older answer is dropped even when it comes first, so
        // observers do not see Old for a moment and window 1 is not in the lookup.
        EXPECT_EQ(heard, std::vector<Ids> {Ids {tileID(pid, 2)}});
        EXPECT_EQ(provider->windowInfoForWindowID(1), std::nullopt);
        EXPECT_FALSE(provider->isRefreshing());
        EXPECT_EQ(listings.withMinimized, (std::vector {true, true}));
    }
}

TEST(AppWindowsProviderTest, AListingArrivingAfterTheProviderWentTouchesNothing)
{
    AppWindowsWorld world;
    const auto pid = world.launch(QStringLiteral("Editor"));
    HeldListings listings(world.executor);
    auto provider = world.makeProvider(listings);
    provider->refresh();
    // The provider goes while its task still waits for the listing, so the answer below arrives
    // for a task whose owner is no longer there.
    provider.reset();
    // The task ends without reaching the provider's memory (AddressSanitizer watches).
    listings.answer(0, {windowOf(pid, 1, QStringLiteral("Late"))});
}

TEST(AppWindowsProviderTest, ObserversHearOnlyOfANewSequenceOfWindows)
{
    AppWindowsWorld world;
    const auto pid = world.launch(QStringLiteral("Editor"));
    HeldListings listings(world.executor);
    const auto provider = world.makeProvider(listings);
    std::vector<Ids> heard;
    const auto subscription = provider->observeItems([&](const std::vector<RowItem>& items) { heard.push_back(idsOf(items)); });
    int lookups = 0;
    const auto lookupSubscription = provider->observeLookup([&](const AppWindowsProvider::Lookup&) { ++lookups; });

    // The second answer changes a title and the third swaps the order. The first and the third
    // bring a new sequence of identifiers; the second does not.
    const std::vector<std::vector<WindowInfo>> answers = {
        {windowOf(pid, 1, QStringLiteral("One")), windowOf(pid, 2, QStringLiteral("Two"))},
        {windowOf(pid, 1, QStringLiteral("One, edited")), windowOf(pid, 2, QStringLiteral("Two"))},
        {windowOf(pid, 2, QStringLiteral("Two")), windowOf(pid, 1, QStringLiteral("One, edited"))},
    };
    for (std::size_t index = 0; index < answers.size(); ++index) {
        provider->refresh();
        // Each refresh asks for one listing, so the loop's index is also that listing's place.
        listings.answer(index, answers[index]);
        if (index == 1) {
            EXPECT_EQ(heard.size(), 1u) << "only a title changed";
            EXPECT_EQ(provider->windowInfoForItemID(tileID(pid, 1))->title, QStringLiteral("One, edited"));
        }
    }
    EXPECT_EQ(heard, (std::vector<Ids> {Ids {tileID(pid, 1), tileID(pid, 2)}, Ids {tileID(pid, 2), tileID(pid, 1)}}));
    // Lookup observers are told of all three answers, as the lookup carries the titles that the
    // sequence of identifiers leaves out.
    EXPECT_EQ(lookups, 3);
}

// What the application's accessibility elements say of a window.
bool isMain(AppWindowsWorld& world, std::uint32_t window)
{
    // The window has to exist for it to have an element; for closed windows the tests ask
    // hasWindow instead.
    const glassmith::AXUIElement element(&world.context.platform.accessibility, *world.desktop.windows().windowElement(window));
    return glassmith::isTrue(element.isMain());
}

TEST(AppWindowsProviderTest, ActivationAndCloseReachTheTilesWindow)
{
    // Runs the whole test over both ways of finding a window, and expects the same of them.
    for (const bool hasRemoteTokens : {true, false}) {
        SCOPED_TRACE(hasRemoteTokens ? "by remote token" : "through the application's windows");
        AppWindowsWorld world(hasRemoteTokens);
        const auto pid = world.launch(QStringLiteral("Editor"));
        const auto report = world.window(pid, QStringLiteral("Report"));
        const auto notes = world.window(pid, QStringLiteral("Notes"));
        const auto draft = world.window(pid, QStringLiteral("Draft"), true);
        // Notes is main at first, so Report being main afterwards is the work of the activation.
        world.desktop.windows().setMain(notes);
        world.start();
        world.provider->refresh();
        world.settle();
        ASSERT_EQ(world.provider->items().size(), 3u);

        world.provider->activate(tile(tileID(pid, report)));
        world.settle();
        EXPECT_TRUE(isMain(world, report));
        EXPECT_FALSE(isMain(world, notes));

        // The minimised one too.
        for (const auto window : {notes, draft})
            world.provider->perform(RowAction::closeWindow, tile(tileID(pid, window)));
        world.settle();
        EXPECT_TRUE(world.desktop.windows().hasWindow(report));
        EXPECT_FALSE(world.desktop.windows().hasWindow(notes));
        EXPECT_FALSE(world.desktop.windows().hasWindow(draft));

        world.provider->refresh();
        world.settle();
        const auto ids = idsOf(world.provider->items());
        EXPECT_EQ(std::ranges::count(ids, tileID(pid, report)), 1);
        EXPECT_EQ(std::ranges::count(ids, tileID(pid, notes)), 0);
    }
}

TEST(AppWindowsProviderTest, WhatCannotBeReachedIsLeftAlone)
{
    AppWindowsWorld world;
    const auto editor = world.launch(QStringLiteral("Editor"));
    const auto viewer = world.launch(QStringLiteral("Viewer"));
    const auto kept = world.window(editor, QStringLiteral("Kept"));
    // A window without a close button has to survive closeWindow.
    SimDesktop::WindowSpec buttonless;
    buttonless.pid = editor;
    buttonless.title = QStringLiteral("Palette");
    buttonless.hasCloseButton = false;
    const auto palette = world.desktop.createWindow(buttonless);
    const auto gone = world.window(viewer, QStringLiteral("Gone"));
    world.start();
    world.provider->refresh();
    world.settle();
    ASSERT_EQ(world.provider->items().size(), 3u);
    // An activation that hit the wrong window would take main away from Kept.
    world.desktop.windows().setMain(kept);

    // Viewer quits after the listing; its tile stays until the next one.
    world.desktop.quitApp(viewer);
    // Earlier requests do not count: only those added by the actions below would make a
    // difference.
    const auto activationsBefore = world.desktop.workspace().activationRequests().size();
    world.provider->activate(tile(tileID(viewer, gone)));
    world.provider->perform(RowAction::closeWindow, tile(tileID(viewer, gone)));
    world.provider->perform(RowAction::closeWindow, tile(tileID(editor, palette)));
    // A tile of no listing, and an action the row does not offer.
    world.provider->activate(tile(tileID(editor, 4242)));
    world.provider->perform(RowAction::closeWindow, tile(tileID(editor, 4242)));
    world.provider->perform(RowAction::quitApp, tile(tileID(editor, kept)));
    // Actions finish on the executor, so without this the checks below would pass before anything
    // had a chance to happen.
    world.settle();

    EXPECT_EQ(world.desktop.workspace().activationRequests().size(), activationsBefore);
    EXPECT_TRUE(isMain(world, kept));
    EXPECT_TRUE(world.desktop.windows().hasWindow(kept));
    EXPECT_TRUE(world.desktop.windows().hasWindow(palette));
    // A window's tile does not offer quitApp, so neither the simulated desktop nor the recording
    // workspace may have received a request to quit.
    EXPECT_TRUE(world.desktop.workspace().terminationRequests().empty());
    EXPECT_TRUE(world.workspace.terminated.empty());
}

} // namespace
