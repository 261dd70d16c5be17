#include "services/SkyLightLoader.h"

#include "SkyLightWorld.h"

#include <gtest/gtest.h>

namespace lumenfly::test {
namespace {

TEST(SkyLightLoaderTest, FindsEachCallOnlyWhenTheLibraryExportsIt)
{
    struct LoaderCase {
        const char* name;
        std::optional<SkyLightWorld::Symbols> library;
        bool hasFrontProcess;
        bool hasRemoteToken;
        bool hasWindowOrder;
    };
    const LoaderCase cases[] = {
        {"no library, as on Linux", std::nullopt, false, false, false},
        {"every symbol", SkyLightWorld::Symbols {}, true, true, true},
        {"no remote tokens", SkyLightWorld::Symbols {true, false, true}, true, false, true},
        {"only remote tokens", SkyLightWorld::Symbols {false, true, false}, false, true, false},
        {"empty library", SkyLightWorld::Symbols {false, false, false}, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SkyLightWorld world;
        if (c.library)
            world.installSkyLight(*c.library);
        const SkyLightLoader loader(world.context);
        EXPECT_EQ(bool(loader.slpsSetFrontProcess()), c.hasFrontProcess);
        EXPECT_EQ(bool(loader.axCreateWithRemoteToken()), c.hasRemoteToken);
        EXPECT_EQ(bool(loader.copyWindowsWithOptionsAndTags()), c.hasWindowOrder);
    }
}

TEST(SkyLightLoaderTest, ASymbolOfAnotherTypeCountsAsMissing)
{
    SkyLightWorld world;
    world.installSkyLight({true, false, true});
    world.desktop.privateLibraries().addSymbol(glassmith::SkyLight::path, QStringLiteral("_AXUIElementCreateWithRemoteToken"),
        std::function<void()>([] {}));
    const SkyLightLoader loader(world.context);
    EXPECT_FALSE(loader.axCreateWithRemoteToken());
    EXPECT_TRUE(loader.slpsSetFrontProcess());
}

TEST(SkyLightLoaderTest, KeepsWhatItFoundAtCreation)
{
    SkyLightWorld world;
    world.desktop.privateLibraries().failNextOpens(1);
    world.installSkyLight();
    const SkyLightLoader failed(world.context);
    const SkyLightLoader later(world.context);
    EXPECT_FALSE(failed.axCreateWithRemoteToken());
    EXPECT_FALSE(failed.slpsSetFrontProcess());
    EXPECT_TRUE(later.axCreateWithRemoteToken());
}

} // namespace
} // namespace lumenfly::test
