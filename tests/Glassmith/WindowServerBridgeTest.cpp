/*
 * Checks the bridge between the enumerator and the window server: the bytes of a remote token, the
 * reading of window-list entries, and the calls into SkyLight. There is no fixture, so a test that
 * needs a desktop builds its own world. For the SkyLight tests the world's private libraries
 * supply the symbols, which are registered before the bridge makes its first call, since that call
 * opens the library.
 */
#include "GlassmithWorld.h"

#include "Glassmith/discovery/WindowServerBridge.h"
#include "platform/WindowServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace glassmith;
using namespace glassmith::test;
using lumenfly::PValue;
namespace Key = lumenfly::WindowInfoKey;

namespace {

TEST(WindowServerBridgeTest, RemoteTokenIsPidMarkerAndElementLittleEndian)
{
    // The token has 20 bytes: process number in four, four zero bytes, a four-byte marker and the
    // element number in eight. 412 is 0x19c and so starts with 9c 01.
    const QByteArray expected = QByteArray::fromHex("9c010000" "00000000" "6f636f63" "0000000000000000");
    EXPECT_EQ(WindowServerBridge::remoteToken(412, 0), expected);
    // A negative process number fills its own four bytes and is not extended into the zeros after
    // it. The element number has eight different bytes, so a swapped order would show.
    EXPECT_EQ(WindowServerBridge::remoteToken(-2, 0x0102030405060708).toHex(),
        QByteArray("feffffff" "00000000" "6f636f63" "0807060504030201"));
}

TEST(WindowServerBridgeTest, RemoteTokenReachesTheWindowTheApplicationLists)
{
    GlassmithWorld world;
    const auto pid = world.launch(QStringLiteral("Notes"));
    const auto windowID = world.window(pid, QStringLiteral("Shopping"));
    const WindowServerBridge bridge(world.context);
    const auto element = bridge.remoteTokenElement(pid, world.sim().windowElement(windowID)->id);
    ASSERT_TRUE(element);
    const auto listed = AXUIElement::application(world.sim(), pid).windows();
    // Two things can be absent, the result of the read and the list inside it. Both must be there
    // before front() is used.
    ASSERT_TRUE(listed && *listed);
    EXPECT_EQ((*listed)->front(), *element);
    EXPECT_EQ(bridge.elementWindowNumber(*element), windowID);
}

// An edit applied to a complete entry and the result it should give; nullopt means that the entry
// is refused as a whole.
struct DescriptorCase {
    const char* name;
    std::function<void(PValue::Dictionary&)> edit;
    std::optional<CGWindowDescriptor> expected;
};

TEST(CGWindowDescriptorTest, MissingAndWronglyTypedKeysTakeTheirDefaults)
{
    const auto full = [](PValue::Dictionary&) {};
    // The returned functions hold copies of key and value, because they run in the loop below,
    // long after these parameters are gone.
    const auto erase = [](const QString& key) { return [key](PValue::Dictionary& info) { info.erase(key); }; };
    const auto set = [](const QString& key, PValue value) { return [key, value](PValue::Dictionary& info) { info[key] = value; }; };
    const CGWindowDescriptor complete {7, QStringLiteral("Doc"), {10, 20, 300, 200}, 55, 0, 0.5, true};
    auto with = [complete](auto change) {
        CGWindowDescriptor descriptor = complete;
        change(descriptor);
        return std::optional(descriptor);
    };
    // Only the window number is required, and text in its place counts as missing. The rest falls
    // back one by one: no title, alpha 1.0, not on screen, owner 0. Bounds do so per member, so a
    // text X gives {0, 20, 300, 200} and keeps the other three.
    const DescriptorCase cases[] = {
        {"complete", full, complete},
        {"no number", erase(Key::number), std::nullopt},
        {"number as text", set(Key::number, "7"), std::nullopt},
        {"no name", erase(Key::name), with([](auto& d) { d.title.reset(); })},
        {"name as number", set(Key::name, 3), with([](auto& d) { d.title.reset(); })},
        {"no alpha", erase(Key::alpha), with([](auto& d) { d.alpha = 1.0; })},
        {"no on-screen flag", erase(Key::isOnscreen), with([](auto& d) { d.isOnScreen = false; })},
        {"no owner", erase(Key::ownerPID), with([](auto& d) { d.ownerPID = 0; })},
        {"bounds as text", set(Key::bounds, "0,0,1,1"), with([](auto& d) { d.bounds = {}; })},
        {"bounds without width", set(Key::bounds, PValue::Dictionary {{"X", 10}, {"Y", 20}, {"Height", 200}}),
            with([](auto& d) { d.bounds = {10, 20, 0, 200}; })},
        {"bounds with text member", set(Key::bounds, PValue::Dictionary {{"X", "10"}, {"Y", 20}, {"Width", 300}, {"Height", 200}}),
            with([](auto& d) { d.bounds = {0, 20, 300, 200}; })},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each row, so that a key erased by one edit is present again for the next.
        PValue::Dictionary info {
            {Key::number, 7}, {Key::name, "Doc"}, {Key::ownerPID, 55}, {Key::layer, 0}, {Key::alpha, 0.5},
            {Key::isOnscreen, true},
            {Key::bounds, PValue::Dictionary {{"X", 10}, {"Y", 20}, {"Width", 300}, {"Height", 200}}},
        };
        c.edit(info);
        EXPECT_EQ(CGWindowDescriptor::fromWindowInfo(PValue(info)), c.expected);
    }
}

TEST(WindowServerBridgeTest, WindowListReadersKeepNormalWindowsAndShownSpaces)
{
    GlassmithWorld world;
    const auto pid = world.launch(QStringLiteral("Safari"));
    const auto normal = world.window(pid, QStringLiteral("Page"));
    auto menu = GlassmithWorld::spec(pid, QStringLiteral("Menu"));
    menu.layer = 24;
    world.desktop.createWindow(menu);
    const auto other = world.desktop.addSpace();
    auto elsewhere = GlassmithWorld::spec(pid, QStringLiteral("Elsewhere"));
    elsewhere.space = other;
    const auto away = world.desktop.createWindow(elsewhere);
    const auto unlayered = world.window(world.launch(QStringLiteral("Odd")), QStringLiteral("Odd"));
    // Without a layer this window is not taken for a normal one, so its Space 77 must not appear
    // among the visible ones below.
    world.sim().moveToSpace(unlayered, 77);
    world.sim().editWindowInfo(unlayered, [](PValue::Dictionary& info) { info.erase(lumenfly::WindowInfoKey::layer); });

    const WindowServerBridge bridge(world.context);
    std::vector<std::uint32_t> listed;
    for (const auto& descriptor : bridge.cgWindowDescriptors(pid))
        listed.push_back(descriptor.windowID);
    // The menu is dropped for its layer, and the window on the other Space is listed although it
    // is not shown. The newer window comes first.
    EXPECT_EQ(listed, (std::vector<std::uint32_t> {away, normal}));
    EXPECT_EQ(bridge.visibleSpaceIDs(), (std::set<std::int64_t> {std::int64_t(lumenfly::SimWindowSystem::firstSpace)}));

    // With no window list the readers give empty results and defaults: no title, and level 0.
    world.sim().setWindowListAvailable(false);
    EXPECT_TRUE(bridge.cgWindowDescriptors(pid).empty());
    EXPECT_TRUE(bridge.visibleSpaceIDs().empty());
    EXPECT_EQ(bridge.windowServerTitle(9999), std::nullopt);
    EXPECT_EQ(bridge.windowLevel(9999), 0);
}

TEST(LoadSkyLightTest, OpensOnceAndTriesAgainAfterAFailure)
{
    GlassmithWorld world;
    auto& libraries = world.desktop.privateLibraries();
    std::vector<std::uint64_t> shown;
    libraries.addSymbol(SkyLight::path, QStringLiteral("SLSShowSpaces"),
        SkyLight::ShowSpaces([&shown](std::int32_t, const PValue& spaces) {
            for (const auto& space : *spaces.array())
                shown.push_back(std::uint64_t(*space.toInt()));
            return 0;
        }));
    // A symbol of an unexpected type counts as missing.
    libraries.addSymbol(SkyLight::path, QStringLiteral("SLSSpaceAddWindowsAndRemoveFromSpaces"), 42);
    // The first call below meets this failure and is dropped, not repeated later, so its Space 5
    // is not recorded. The second call opens the library again and succeeds, and the third uses
    // what is loaded, which makes two attempts in all.
    libraries.failNextOpens(1);

    const WindowServerBridge bridge(world.context);
    bridge.skyLightShowSpaces(1, {5});
    EXPECT_TRUE(shown.empty());
    bridge.skyLightShowSpaces(1, {5, 6});
    bridge.skyLightMoveWindows(1, 5, {101});
    EXPECT_EQ(shown, (std::vector<std::uint64_t> {5, 6}));
    EXPECT_EQ(libraries.openAttempts(), 2);
    EXPECT_FALSE(bridge.skyLight().spaceAddWindowsAndRemoveFromSpaces);
}

TEST(LoadSkyLightTest, ThreadsLoadingAtOnceOpenTheLibraryOnce)
{
    GlassmithWorld world;
    auto& libraries = world.desktop.privateLibraries();
    // Atomic because the eight threads may run the symbol at the same time.
    std::atomic<int> calls = 0;
    libraries.addSymbol(SkyLight::path, QStringLiteral("SLSShowSpaces"), SkyLight::ShowSpaces([&calls](std::int32_t, const PValue&) {
        ++calls;
        return 0;
    }));
    const WindowServerBridge bridge(world.context);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&bridge] { bridge.skyLightShowSpaces(1, {5}); });
    // All threads must end before the counters are read and before the bridge they refer to is
    // destroyed.
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(libraries.openAttempts(), 1);
    // A thread that arrives while another is loading has to wait for the library; skipping the
    // call would leave fewer than eight.
    EXPECT_EQ(calls, 8);
}

TEST(LoadSkyLightTest, AMissingLibrarySkipsEveryCall)
{
    GlassmithWorld world;
    // No symbol was registered, so there is no library to open. Both calls must return without
    // effect, and the handle stays empty.
    const WindowServerBridge bridge(world.context);
    bridge.skyLightShowSpaces(1, {5});
    bridge.skyLightMoveWindows(1, 5, {101});
    EXPECT_FALSE(bridge.skyLight().handle);
}

} // namespace
