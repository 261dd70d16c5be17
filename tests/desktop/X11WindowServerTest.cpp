/*
 * Checks X11WindowServer against a live display with a window manager, comparing its answers with
 * what XWindows reads and what the test windows were made with. Changes go out through
 * XWindowCommands or straight from a window, and since the window manager carries out its share
 * later, tests poll for the result before they assert on it. The shared window server is built
 * without an event pump; only the last test builds one with a pump, to check when kept answers are
 * dropped.
 */
#include "DesktopTest.h"
#include "TestClient.h"
#include "XTestWindow.h"

#include "platform/x11/X11WindowServer.h"
#include "platform/x11/XEventPump.h"
#include "platform/x11/XWindowCommands.h"
#include "platform/x11/XWindows.h"

#include <QColor>

#include <future>

#include <unistd.h>

namespace lumenfly::test {
namespace {

using namespace std::chrono_literals;

// Long enough for any loaded machine; only a hang reaches it.
constexpr auto patience = 10s;

class X11WindowServerTest : public DesktopTest {
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        // The base set-up may have skipped or failed without leaving this function, and the lines
        // below need its connection.
        if (IsSkipped() || HasFatalFailure())
            return;
        windows.emplace(server().connection());
        commands.emplace(server().connection());
        capture.emplace(server().connection());
        windowServer.emplace(server().connection(), *capture);
        // Tests switch desktops; each starts on the first.
        commands->setCurrentDesktop(0);
        ASSERT_TRUE(spinUntil([&] { return windows->currentDesktop() == 0u; }, patience));
    }

    // Returns once the window is managed, so lists read afterwards can be expected to hold it. It
    // uses EXPECT because ASSERT cannot be used in a function that returns a value. The caller
    // owns the window and has to keep the pointer for as long as the test needs it.
    std::unique_ptr<XTestWindow> managedWindow(const XTestWindow::Options& options = {})
    {
        auto window = std::make_unique<XTestWindow>(server().displayName(), options);
        EXPECT_TRUE(window->mapManaged(*windows));
        return window;
    }

    std::optional<XWindowFacts> factsOf(const XTestWindow& window) const { return windows->facts(window.id()); }

    // Facts that cannot be read count as "not yet", so the wait goes on until they can be read and
    // satisfy the condition, or until patience runs out.
    bool waitFor(const XTestWindow& window, const std::function<bool(const XWindowFacts&)>& isDone) const
    {
        return spinUntil(
            [&] {
                const auto facts = factsOf(window);
                return facts && isDone(*facts);
            },
            patience);
    }

    // Keeps the list's order, which the stacking tests rely on. A missing list and an empty one
    // both give an empty vector, so a test that cares about the difference has to check the list
    // itself. An entry without a number shows up as 0.
    static std::vector<std::uint32_t> numbersIn(const WindowServer::WindowList& list)
    {
        std::vector<std::uint32_t> numbers;
        if (!list || !list->array())
            return numbers;
        for (const PValue& entry : *list->array())
            numbers.push_back(std::uint32_t(entry[WindowInfoKey::number].toInt().value_or(0)));
        return numbers;
    }

    // The result points into the list's own array, so it is valid only as long as that list. Null
    // means that the window has no entry or that there is no list; an entry without a number never
    // matches.
    static const PValue* entryFor(const WindowServer::WindowList& list, const XTestWindow& window)
    {
        if (!list || !list->array())
            return nullptr;
        for (const PValue& entry : *list->array()) {
            if (entry[WindowInfoKey::number].toInt() == window.id())
                return &entry;
        }
        return nullptr;
    }

    // Spaces are numbered from 1, so a window on desktop 0 gives {1}. No answer and an empty
    // answer both give an empty vector, and a space that is not a number shows as -1.
    std::vector<std::int64_t> spacesOf(const XTestWindow& window)
    {
        std::vector<std::int64_t> spaces;
        const auto answer = windowServer->copySpacesForWindows(windowServer->mainConnectionID(), 0xFFFFFFFF,
            PValue(PValue::Array {PValue(window.id())}));
        if (answer && answer->array()) {
            for (const PValue& space : *answer->array())
                spaces.push_back(space.toInt().value_or(-1));
        }
        return spaces;
    }

    std::optional<XWindows> windows;
    std::optional<XWindowCommands> commands;
    // Declared before the window server that is given a reference to it, so it is destroyed after
    // it.
    std::optional<X11Capture> capture;
    std::optional<X11WindowServer> windowServer;
};

TEST_F(X11WindowServerTest, ListsClientsFrontToBackAsTheyAreRaised)
{
    const auto first = managedWindow();
    const auto second = managedWindow();
    const auto third = managedWindow();
    const auto frontmost = [&] {
        const auto numbers = numbersIn(windowServer->copyWindowList(WindowListOption::all, 0));
        // No window has the id 0, so an empty list never passes for a raised window.
        return numbers.empty() ? 0u : numbers.front();
    };

    // Each raise is waited for before the next is sent, which checks every step and fixes the
    // final order from the front: second, third, first.
    for (const XTestWindow* raised : {first.get(), third.get(), second.get()}) {
        commands->restack(raised->id(), XCB_WINDOW_NONE, XWindowCommands::StackMode::above);
        EXPECT_TRUE(spinUntil([&] { return frontmost() == raised->id(); }, patience));
    }
    const auto numbers = numbersIn(windowServer->copyWindowList(WindowListOption::all, 0));
    const auto position = [&](const XTestWindow& window) { return std::ranges::find(numbers, window.id()) - numbers.begin(); };
    EXPECT_LT(position(*second), position(*third));
    EXPECT_LT(position(*third), position(*first));
    // A window missing from the list would get the list's length as its position, so this proves
    // that first, and with the lines above all three, are listed.
    EXPECT_LT(position(*first), std::ssize(numbers));
}

TEST_F(X11WindowServerTest, DescribesAWindowByItsXFacts)
{
    const XAtoms& atoms = server().connection().atoms();
    XTestWindow::Options described;
    described.title = QStringLiteral("Grüße ✓");
    described.pid = 4242;
    // The property holds two texts, each ended by a zero byte: the instance, then the class. The
    // literal macro takes its length from the array, so the zero bytes inside survive. The owner
    // name expected below is the second text.
    described.wmClass = QByteArrayLiteral("notes\0Notes\0");
    const auto window = managedWindow(described);
    // Opacity runs from 0 to 0xFFFFFFFF, so 0x80000000 comes out just above 0.5, hence the
    // tolerance in the alpha check.
    window->setCardinal(atoms.netWmWindowOpacity, 0x80000000);
    const auto facts = factsOf(*window);
    ASSERT_TRUE(facts);

    const auto list = windowServer->copyWindowList(WindowListOption::all, 0);
    const PValue* entry = entryFor(list, *window);
    ASSERT_TRUE(entry);
    EXPECT_EQ((*entry)[WindowInfoKey::name].toString(), described.title);
    // Its maker's, the test's, whatever it names.
    EXPECT_EQ((*entry)[WindowInfoKey::ownerPID].toInt(), ::getpid());
    EXPECT_EQ((*entry)[WindowInfoKey::ownerName].toString(), QStringLiteral("Notes"));
    EXPECT_EQ((*entry)[WindowInfoKey::layer].toInt(), 0);
    EXPECT_NEAR((*entry)[WindowInfoKey::alpha].toDouble().value_or(0), 0.5, 0.001);
    EXPECT_EQ((*entry)[WindowInfoKey::isOnscreen].toBool(), true);
    // The whole window in root coordinates, with the frame openbox draws around it, as the
    // accessibility elements give it too.
    ASSERT_TRUE(facts->frameExtents);
    const XFrameExtents& frame = *facts->frameExtents;
    // With no title bar the bounds would equal the bare client area, and the sums below would not
    // show that the frame is counted.
    EXPECT_GT(frame.top, 0u);
    const PValue& bounds = (*entry)[WindowInfoKey::bounds];
    // The extents are made signed before subtracting, so a frame that reaches past the left edge
    // gives a negative coordinate: x 0 with a left border of 1 is -1, not a huge wrapped number.
    EXPECT_EQ(bounds["X"].toDouble(), double(facts->geometry.x - std::int32_t(frame.left)));
    EXPECT_EQ(bounds["Y"].toDouble(), double(facts->geometry.y - std::int32_t(frame.top)));
    // The frame lies outside the client area, so both side borders are added to the width the
    // window was created with.
    EXPECT_EQ(bounds["Width"].toDouble(), double(described.width + frame.left + frame.right));
    EXPECT_EQ(bounds["Height"].toDouble(), double(described.height + frame.top + frame.bottom));

    const auto [titleError, title] = windowServer->copyWindowProperty(windowServer->mainConnectionID(), window->id(),
        QStringLiteral("kCGSWindowTitle"));
    EXPECT_EQ(titleError, CGErrorCode::success);
    EXPECT_EQ(title.toString(), described.title);
    // A property name other than the title has to be answered with an error, even for a window
    // that exists.
    EXPECT_NE(windowServer->copyWindowProperty(windowServer->mainConnectionID(), window->id(), QStringLiteral("kCGSOther")).first,
        CGErrorCode::success);
}

TEST_F(X11WindowServerTest, LeavesOutAbsentOwnerFactsAndTreatsMissingOpacityAsOpaque)
{
    XTestWindow::Options bare;
    // Clears the class so that there is nothing to take an owner name from; the entry then has to
    // read as null rather than as an empty text.
    bare.wmClass = {};
    const auto window = managedWindow(bare);

    const auto list = windowServer->copyWindowList(WindowListOption::all, 0);
    const PValue* entry = entryFor(list, *window);
    ASSERT_TRUE(entry);
    EXPECT_TRUE((*entry)[WindowInfoKey::ownerName].isNull());
    EXPECT_EQ((*entry)[WindowInfoKey::alpha].toDouble(), 1.0);
}

TEST_F(X11WindowServerTest, LayersWindowsByTypeAndState)
{
    using Level = X11WindowServer::Level;
    // One window type with the layer it should get. With isAbove the window is also put in the
    // "above" state, which should leave a NORMAL window on the normal level.
    struct LayerCase {
        const char* type;
        bool isAbove;
        std::int32_t layer;
    };
    const LayerCase cases[] = {
        {"", false, Level::normal},
        {"NORMAL", true, Level::normal},
        {"MENU", false, Level::floating},
        {"DIALOG", false, Level::normal},
        {"UTILITY", false, Level::normal},
        {"DOCK", false, Level::dock},
        {"NOTIFICATION", false, Level::notification},
        {"DESKTOP", false, Level::desktop},
    };
    const XAtoms& atoms = server().connection().atoms();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        XTestWindow::Options options;
        options.type = QString::fromLatin1(c.type);
        const auto window = managedWindow(options);
        if (c.isAbove) {
            commands->changeState(window->id(), XWindowCommands::StateAction::add, atoms.netWmStateAbove);
            // The state is set by the window manager on request, so the layer is read only once
            // the state shows.
            ASSERT_TRUE(waitFor(*window, [&](const XWindowFacts& facts) { return facts.hasState(atoms.netWmStateAbove); }));
        }

        const auto list = windowServer->copyWindowList(WindowListOption::all, 0);
        const PValue* entry = entryFor(list, *window);
        ASSERT_TRUE(entry);
        EXPECT_EQ((*entry)[WindowInfoKey::layer].toInt(), c.layer);
        // The list entry and the direct question have to give the same level.
        EXPECT_EQ(windowServer->getWindowLevel(windowServer->mainConnectionID(), window->id()),
            (std::pair<CGError, std::int32_t> {CGErrorCode::success, c.layer}));
        // The window module counts a window as normal from the normal level up.
        const bool isNormalOrAbove = c.layer >= windowServer->windowLevelForKey(X11WindowServer::LevelKey::normal);
        EXPECT_EQ(isNormalOrAbove, c.layer >= Level::normal);

        const bool isDesktop = c.layer == Level::desktop;
        const auto withoutDesktop = windowServer->copyWindowList(WindowListOption::excludeDesktopElements, 0);
        // Excluding desktop elements has to drop the DESKTOP window and keep every other type in
        // the table.
        EXPECT_EQ(entryFor(withoutDesktop, *window) == nullptr, isDesktop);
    }
}

TEST_F(X11WindowServerTest, OnScreenMeansShownOnTheCurrentDesktop)
{
    const auto shown = managedWindow();
    const auto minimized = managedWindow();
    const auto elsewhere = managedWindow();
    const auto sticky = managedWindow();
    const XAtoms& atoms = server().connection().atoms();

    commands->iconify(minimized->id());
    commands->moveToDesktop(elsewhere->id(), 1);
    commands->moveToDesktop(sticky->id(), XWindowFacts::allDesktops);
    // Both conditions are awaited because the hidden state and the unmapping are separate changes;
    // reading after only one could catch the window halfway.
    ASSERT_TRUE(waitFor(*minimized, [&](const XWindowFacts& facts) { return facts.hasState(atoms.netWmStateHidden) && !facts.isViewable; }));
    ASSERT_TRUE(waitFor(*elsewhere, [](const XWindowFacts& facts) { return facts.desktop == 1u && !facts.isViewable; }));
    ASSERT_TRUE(waitFor(*sticky, [](const XWindowFacts& facts) { return facts.desktop == XWindowFacts::allDesktops; }));

    struct OnscreenCase {
        const char* name;
        const XTestWindow& window;
        bool isOnscreen;
    };
    const OnscreenCase cases[] = {
        {"shown", *shown, true},
        {"minimized", *minimized, false},
        {"on another desktop", *elsewhere, false},
        {"sticky", *sticky, true},
    };
    // Being on screen is checked in two ways: by the flag in the full list and by presence in the
    // filtered one. Both lists are read after all the waits, so they describe the same settled
    // desktop.
    const auto all = windowServer->copyWindowList(WindowListOption::all, 0);
    const auto onScreen = windowServer->copyWindowList(WindowListOption::onScreenOnly, 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PValue* entry = entryFor(all, c.window);
        ASSERT_TRUE(entry);
        EXPECT_EQ((*entry)[WindowInfoKey::isOnscreen].toBool(), c.isOnscreen);
        EXPECT_EQ(entryFor(onScreen, c.window) != nullptr, c.isOnscreen);
    }
}

TEST_F(X11WindowServerTest, ListsAnIncludedWindowAlone)
{
    const auto window = managedWindow();
    // A second window is open so that a list ignoring the option would hold more than the one
    // asked for.
    const auto other = managedWindow();

    EXPECT_EQ(numbersIn(windowServer->copyWindowList(WindowListOption::includingWindow, window->id())),
        std::vector<std::uint32_t> {window->id()});
    const auto none = windowServer->copyWindowList(WindowListOption::includingWindow, 0x1FFFFFF);
    // An unknown window has to give a list that exists but is empty. The next line alone could not
    // tell that from no list at all.
    ASSERT_TRUE(none);
    EXPECT_TRUE(numbersIn(none).empty());
}

TEST_F(X11WindowServerTest, AnswersDesktopsAsSpaces)
{
    const auto window = managedWindow();
    const auto sticky = managedWindow();
    const std::uint32_t desktopCount = windows->numberOfDesktops().value_or(0);
    // The test moves a window to desktop index 1, so it needs at least two desktops.
    ASSERT_GE(desktopCount, 2u);
    // Gives -1 unless exactly one display is answered, and no space has that number.
    const auto currentSpace = [&] {
        const auto displays = windowServer->copyManagedDisplaySpaces(windowServer->mainConnectionID());
        return displays && displays->array() && displays->array()->size() == 1
            ? (*displays->array())[0]["Current Space"]["id64"].toInt().value_or(-1)
            : -1;
    };

    const auto displays = windowServer->copyManagedDisplaySpaces(windowServer->mainConnectionID());
    ASSERT_TRUE(displays && displays->array() && displays->array()->size() == 1);
    std::vector<std::int64_t> spaces;
    for (const PValue& space : *(*displays->array())[0]["Spaces"].array())
        spaces.push_back(space["id64"].toInt().value_or(-1));
    std::vector<std::int64_t> everyDesktop;
    // A space's id is the desktop's index plus one: with two desktops the expected ids are 1 and
    // 2.
    for (std::uint32_t index = 0; index < desktopCount; ++index)
        everyDesktop.push_back(index + 1);
    EXPECT_EQ(spaces, everyDesktop);
    EXPECT_EQ(currentSpace(), 1);
    EXPECT_EQ(spacesOf(*window), std::vector<std::int64_t> {1});

    commands->moveToDesktop(window->id(), 1);
    commands->moveToDesktop(sticky->id(), XWindowFacts::allDesktops);
    EXPECT_TRUE(spinUntil([&] { return spacesOf(*window) == std::vector<std::int64_t> {2}; }, patience));
    // A sticky window belongs to every space, listed in desktop order, whereas the moved window
    // has only space 2.
    EXPECT_TRUE(spinUntil([&] { return spacesOf(*sticky) == everyDesktop; }, patience));

    commands->setCurrentDesktop(1);
    EXPECT_TRUE(spinUntil([&] { return currentSpace() == 2; }, patience));
}

TEST_F(X11WindowServerTest, KnowsTheProcessesOfManagedClients)
{
    XTestWindow::Options owned;
    owned.pid = 4243;
    const auto window = managedWindow(owned);

    struct ProcessCase {
        std::int32_t pid;
        bool isKnown;
    };
    // The window is its maker's, the test's; the process it names owns none.
    const ProcessCase cases[] = {{::getpid(), true}, {4243, false}, {0x7FFFFFF0, false}, {0, false}, {-1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pid);
        const auto [status, serial] = windowServer->getProcessForPID(c.pid);
        // Status 0 means the process was found.
        EXPECT_EQ(status == 0, c.isKnown);
        if (c.isKnown) {
            // The serial number carries the process id in its low half and 0 in its high half. It
            // is compared only for a known process.
            EXPECT_EQ(serial, (ProcessSerialNumber {0, std::uint32_t(c.pid)}));
        }
    }
}

// The window manager's list may name a window that is already gone; such a window is left out
// and every call about it answers "none".
TEST_F(X11WindowServerTest, AWindowGoneBetweenListingAndReadingLeavesNoEntry)
{
    const auto staying = managedWindow();
    const auto leaving = managedWindow();
    const xcb_window_t gone = leaving->id();
    leaving->destroy();
    // Written after the window manager has dropped it, so that it does not write over the list.
    ASSERT_TRUE(spinUntil(
        [&] {
            const auto clients = windows->clientsFrontToBack();
            return clients && std::ranges::find(*clients, gone) == clients->end();
        },
        patience));
    XConnection& connection = server().connection();
    // One window that existed, one id that no window here has, and one that is still there; only
    // the last may come through.
    const xcb_window_t stale[] = {gone, 0x1FFFFFF, staying->id()};
    xcb_change_property(connection.handle(), XCB_PROP_MODE_REPLACE, connection.root(), connection.atoms().netClientListStacking,
        XCB_ATOM_WINDOW, 32, std::size(stale), stale);
    // A request with a reply makes a round trip: when the answer arrives, the server has already
    // handled the property change sent before it on this connection. The reply is allocated by the
    // library and has to be freed by the caller.
    std::free(xcb_get_input_focus_reply(connection.handle(), xcb_get_input_focus(connection.handle()), nullptr));

    const auto list = windowServer->copyWindowList(WindowListOption::all, 0);
    EXPECT_EQ(numbersIn(list), std::vector<std::uint32_t> {staying->id()});
    const std::int32_t connectionID = windowServer->mainConnectionID();
    EXPECT_NE(windowServer->getWindowLevel(connectionID, gone).first, CGErrorCode::success);
    EXPECT_NE(windowServer->copyWindowProperty(connectionID, gone, QStringLiteral("kCGSWindowTitle")).first, CGErrorCode::success);
    // No spaces is an empty array here, not a missing answer.
    EXPECT_EQ(windowServer->copySpacesForWindows(connectionID, 0xFFFFFFFF, PValue(PValue::Array {PValue(gone)})), PValue(PValue::Array {}));
}

TEST_F(X11WindowServerTest, FindsTheDisplaysOfARectangle)
{
    const xcb_screen_t& screen = server().connection().screen();
    const double width = screen.width_in_pixels;
    const double height = screen.height_in_pixels;

    const auto [error, inside] = windowServer->getDisplaysWithRect(RectF(10, 10, 100, 100), 8);
    EXPECT_EQ(error, CGErrorCode::success);
    ASSERT_EQ(inside.size(), 1u);
    EXPECT_NE(inside.front(), 0u);
    // Only the bottom right pixel of the screen lies inside this rectangle, which is enough to
    // find the same display.
    EXPECT_EQ(windowServer->getDisplaysWithRect(RectF(width - 1, height - 1, 50, 50), 8).second, inside);

    struct NoneCase {
        const char* name;
        RectF rect;
        std::uint32_t maxDisplays;
    };
    // The second rectangle spans y from -200 to -100 and so ends above the screen. The third would
    // match, but a limit of 0 leaves no room for a result.
    const NoneCase cases[] = {
        {"beyond the screen", RectF(width + 10, 0, 100, 100), 8},
        {"above the screen", RectF(0, -200, 100, 100), 8},
        {"no room for any", RectF(10, 10, 100, 100), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(windowServer->getDisplaysWithRect(c.rect, c.maxDisplays).second.empty());
    }
}

TEST_F(X11WindowServerTest, CapturesWindowsAsTheyShow)
{
    EXPECT_TRUE(windowServer->preflightScreenCaptureAccess());
    TestClient client;
    ASSERT_TRUE(client.isRunning());
    const auto shown = client.open(QStringLiteral("shown"), QStringLiteral("width=200 height=100 colour=#3366cc"));
    ASSERT_TRUE(shown) << shown.error().toStdString();
    const QRgb colour = QColor(QStringLiteral("#3366cc")).rgb();
    const std::uint32_t gone = 0x7ffffff0;

    // A window that cannot be captured is left out; the others keep their order.
    const auto images = windowServer->hardwareCaptureWindowList(windowServer->mainConnectionID(), {gone, *shown}, 0);
    ASSERT_TRUE(images);
    ASSERT_EQ(images->size(), 1u);
    // Scaled down to the bound, still the window's size in points.
    EXPECT_EQ(images->front().deviceIndependentSize().toSize(), QSize(200, 100));
    // The middle is taken from the image's own pixel size, which may differ from its size in
    // points.
    EXPECT_EQ(images->front().pixel(images->front().width() / 2, images->front().height() / 2), colour);

    // A null rectangle asks for the window's own area. As framing is ignored, the top left pixel
    // has to be the client's colour rather than the frame's.
    const auto own = windowServer->createWindowListImage(RectF::null(), WindowListOption::includingWindow, *shown,
        WindowImageOption::boundsIgnoreFraming | WindowImageOption::nominalResolution);
    ASSERT_TRUE(own);
    EXPECT_EQ(own->pixel(0, 0), colour);
    EXPECT_FALSE(windowServer->createWindowListImage(RectF::null(), WindowListOption::includingWindow, gone, 0));
    // The same window with a rectangle of its own has to give no image.
    EXPECT_FALSE(windowServer->createWindowListImage(RectF(0, 0, 10, 10), WindowListOption::includingWindow, *shown, 0));
}

// Answers are kept between calls on the module's threads, but never past news of a change: once
// the pump has handed out an event, the next read sees the desktop as it is, here a new title and
// then the window gone.
TEST_F(X11WindowServerTest, AKeptAnswerGivesWayToTheNextEvent)
{
    XEventPump pump(server().connection());
    // The root and, further down, the window are selected before any change is made, so that the
    // changes arrive as events the pump can count.
    pump.selectRoot();
    X11WindowServer kept(server().connection(), *capture, &pump);
    XTestWindow::Options described;
    described.title = QStringLiteral("Before");
    const auto window = managedWindow(described);
    pump.selectClient(window->id());
    // The async policy forces a separate thread; a deferred call would run on this one. Waiting
    // for the result at once keeps the reads one after another.
    const auto offMain = [](auto read) { return std::async(std::launch::async, read).get(); };
    const auto title = [&] {
        return offMain([&] {
            const PValue* entry = entryFor(kept.copyWindowList(WindowListOption::all, 0), *window);
            return entry ? (*entry)[WindowInfoKey::name].toString().value_or(QString()) : QString();
        });
    };
    const auto spaces = [&] {
        return offMain([&] {
            return kept.copySpacesForWindows(kept.mainConnectionID(), 0xFFFFFFFF, PValue(PValue::Array {PValue(window->id())}));
        });
    };
    // Each change has reached the server when it returns; then any event will do.
    const auto afterNews = [&](const std::function<void()>& change) {
        // Counted before the change, so an event that arrives while the change is being made still
        // counts as news.
        const std::uint64_t before = pump.changeCount();
        change();
        return spinUntil([&] { return pump.changeCount() > before; }, patience);
    };
    // These first reads give the window server answers to keep; without them the later reads would
    // have nothing old to replace.
    ASSERT_EQ(title(), QStringLiteral("Before"));
    ASSERT_EQ(spaces(), PValue(PValue::Array {PValue(1)}));

    const XAtoms& atoms = server().connection().atoms();
    ASSERT_TRUE(afterNews([&] { window->setText(atoms.netWmName, atoms.utf8String, "After"); }));
    EXPECT_EQ(title(), QStringLiteral("After"));

    ASSERT_TRUE(afterNews([&] { window->destroy(); }));
    // Space 1 was the answer before, so an empty array shows that the kept answer was dropped.
    EXPECT_EQ(spaces(), PValue(PValue::Array {}));
}

} // namespace
} // namespace lumenfly::test
