#include "services/SkyLightWindowService.h"

#include "SkyLightWorld.h"
#include "platform/sim/SimUserDefaults.h"

#include <gtest/gtest.h>

namespace lumenfly::test {
namespace {

using Kind = SpaceCatalog::Kind;

PValue space(std::optional<long long> id64, int type = 0, std::optional<long long> managed = std::nullopt)
{
    PValue::Dictionary fields {{QStringLiteral("type"), type}};
    if (id64)
        fields[QStringLiteral("id64")] = *id64;
    if (managed)
        fields[QStringLiteral("ManagedSpaceID")] = *managed;
    return PValue(std::move(fields));
}

PValue display(PValue::Array spaces, PValue current)
{
    return PValue(PValue::Dictionary {{QStringLiteral("Spaces"), PValue(std::move(spaces))}, {QStringLiteral("Current Space"), current}});
}

PValue storedConfiguration(PValue monitors)
{
    return PValue(PValue::Dictionary {{QStringLiteral("Management Data"), PValue::Dictionary {{QStringLiteral("Monitors"), monitors}}}});
}

std::vector<glassmith::CapturedWindow> windows(std::initializer_list<std::uint32_t> numbers)
{
    std::vector<glassmith::CapturedWindow> list;
    for (auto number : numbers) {
        glassmith::CapturedWindow window;
        window.id = number;
        list.push_back(window);
    }
    return list;
}

std::vector<std::uint32_t> numbersOf(const std::vector<glassmith::CapturedWindow>& list)
{
    std::vector<std::uint32_t> numbers;
    for (const auto& window : list)
        numbers.push_back(window.id);
    return numbers;
}

PValue numberList(std::initializer_list<long long> numbers)
{
    PValue::Array list;
    for (auto number : numbers)
        list.emplace_back(number);
    return PValue(std::move(list));
}

class SkyLightWindowServiceTest : public ::testing::Test {
protected:
    SkyLightWorld world;
};

TEST_F(SkyLightWindowServiceTest, ListsSpacesDisplayByDisplayAndTheShownOnesByTheirId64)
{
    world.windowServer.displaySpaces = PValue(PValue::Array {
        display({space(1), space(std::nullopt, 0, 2), space(3, 4, 30)}, space(3)),
        display({space(5, 0, 50)}, space(std::nullopt, 0, 50)),
    });
    const SkyLightLoader loader(world.context);
    const SkyLightWindowService service(world.context, loader);

    EXPECT_EQ(service.spaceIDs(), (std::vector<std::uint64_t> {1, 3, 5}));
    EXPECT_EQ(service.currentSpaceIDs(), (std::set<std::uint64_t> {3}));
    const auto catalog = service.spaceCatalog();
    EXPECT_EQ(catalog.allSpaceIDs, (std::vector<std::uint64_t> {1, 2, 3, 5}));
    EXPECT_EQ(catalog.currentSpaceIDs, (std::set<std::uint64_t> {3, 50}));
    EXPECT_EQ(catalog.kindBySpaceID.at(30), Kind::fullScreen());
    EXPECT_EQ(catalog.kindBySpaceID.at(50), Kind::desktop(1));
}

TEST_F(SkyLightWindowServiceTest, AMalformedAnswerCountsAsNoDisplays)
{
    const PValue good = display({space(1)}, space(1));
    struct AnswerCase {
        const char* name;
        std::optional<PValue> answer;
    };
    const AnswerCase cases[] = {
        {"nothing", std::nullopt},
        {"no list", PValue(PValue::Dictionary {{QStringLiteral("Spaces"), 1}})},
        {"a list with something other than displays", PValue(PValue::Array {good, PValue(4)})},
    };
    const SkyLightLoader loader(world.context);
    const SkyLightWindowService service(world.context, loader);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        world.windowServer.displaySpaces = c.answer;
        EXPECT_TRUE(service.spaceIDs().empty());
        EXPECT_TRUE(service.currentSpaceIDs().empty());
        EXPECT_EQ(service.spaceCatalog(), SpaceCatalog {});
    }
}

TEST_F(SkyLightWindowServiceTest, TheCatalogFallsBackToTheStoredConfigurationOnlyWithoutSpaces)
{
    const PValue stored = PValue(PValue::Array {display({space(70), space(71, 4)}, space(71))});
    struct FallbackCase {
        const char* name;
        std::optional<PValue> answer;
        std::vector<std::uint64_t> spaces;
    };
    const FallbackCase cases[] = {
        {"the window server lists Spaces", PValue(PValue::Array {display({space(1)}, space(1))}), {1}},
        {"the window server gives nothing", std::nullopt, {70, 71}},
        {"its Spaces have no identifiers", PValue(PValue::Array {display({space(std::nullopt)}, space(1))}), {70, 71}},
    };
    world.desktop.defaults().addSuite(QStringLiteral("com.apple.spaces")).set(QStringLiteral("SpacesDisplayConfiguration"), storedConfiguration(stored));
    const SkyLightLoader loader(world.context);
    const SkyLightWindowService service(world.context, loader);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        world.windowServer.displaySpaces = c.answer;
        EXPECT_EQ(service.spaceCatalog().allSpaceIDs, c.spaces);
    }
}

TEST_F(SkyLightWindowServiceTest, WhereOtherApplicationsSettingsCannotBeReadTheStoredConfigurationIsNotAsked)
{
    world.desktop.defaults().setOtherDomainsReadable(false);
    world.windowServer.displaySpaces = std::optional<PValue>();
    const SkyLightLoader loader(world.context);
    const SkyLightWindowService service(world.context, loader);
    const int before = world.desktop.defaults().suiteReads();

    EXPECT_EQ(service.spaceCatalog(), SpaceCatalog {});
    EXPECT_EQ(world.desktop.defaults().suiteReads(), before);
}

TEST_F(SkyLightWindowServiceTest, TheStoredConfigurationIsEmptyWhenAnyStepIsMissing)
{
    const PValue monitors = PValue(PValue::Array {display({space(70)}, space(70))});
    struct StoredCase {
        const char* name;
        std::optional<PValue> configuration;
        std::size_t displays;
    };
    const StoredCase cases[] = {
        {"complete", storedConfiguration(monitors), 1},
        {"no configuration", std::nullopt, 0},
        {"configuration of another type", PValue("config"), 0},
        {"management data of another type", PValue(PValue::Dictionary {{QStringLiteral("Management Data"), 3}}), 0},
        {"no monitors", PValue(PValue::Dictionary {{QStringLiteral("Management Data"), PValue::Dictionary {}}}), 0},
        {"monitors of another type", storedConfiguration(PValue(PValue::Array {PValue(1)})), 0},
    };
    const SkyLightLoader loader(world.context);
    const SkyLightWindowService service(world.context, loader);
    EXPECT_TRUE(service.storedDisplayConfiguration().empty()) << "no suite";
    auto& suite = world.desktop.defaults().addSuite(QStringLiteral("com.apple.spaces"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        suite.remove(QStringLiteral("SpacesDisplayConfiguration"));
        if (c.configuration)
            suite.set(QStringLiteral("SpacesDisplayConfiguration"), *c.configuration);
        EXPECT_EQ(service.storedDisplayConfiguration().size(), c.displays);
    }
}

TEST_F(SkyLightWindowServiceTest, SortsByTheWindowServersStackingOrder)
{
    struct OrderCase {
        const char* name;
        std::optional<PValue> order;
        std::vector<std::uint32_t> sorted;
    };
    const OrderCase cases[] = {
        {"every window listed", numberList({104, 101, 103, 102}), {104, 101, 103, 102}},
        {"unlisted windows keep their order after the listed", numberList({103, 900}), {103, 101, 102, 104}},
        {"a window listed twice sorts by its last place", numberList({101, 102, 103, 104, 101}), {102, 103, 104, 101}},
        {"nothing listed", numberList({}), {101, 102, 103, 104}},
        {"no answer", std::nullopt, {101, 102, 103, 104}},
        {"an answer of another shape", PValue(PValue::Array {PValue(103), PValue("101")}), {101, 102, 103, 104}},
        {"a number that is no window", numberList({103, -1}), {101, 102, 103, 104}},
    };
    world.installSkyLight();
    const SkyLightLoader loader(world.context);
    const SkyLightWindowService service(world.context, loader);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        world.windowOrder = c.order;
        EXPECT_EQ(numbersOf(service.sortedByWindowOrder(windows({101, 102, 103, 104}), std::vector<std::uint64_t> {1})), c.sorted);
    }
}

TEST_F(SkyLightWindowServiceTest, AsksForTheGivenSpacesElseEveryOne)
{
    world.installSkyLight();
    const auto second = world.desktop.addSpace();
    const SkyLightLoader loader(world.context);
    const SkyLightWindowService service(world.context, loader);

    service.sortedByWindowOrder(windows({101}), std::vector<std::uint64_t> {42, 43});
    service.sortedByWindowOrder(windows({101}));
    service.sortedByWindowOrder(windows({101}), std::vector<std::uint64_t> {});

    ASSERT_EQ(world.windowOrderCalls.size(), 3u);
    EXPECT_EQ(world.windowOrderCalls[0].spaces, numberList({42, 43}));
    EXPECT_EQ(world.windowOrderCalls[1].spaces, numberList({1, static_cast<long long>(second)}));
    EXPECT_EQ(world.windowOrderCalls[2].spaces, numberList({}));
    for (const auto& call : world.windowOrderCalls) {
        EXPECT_EQ(call.connection, world.sim().mainConnectionID());
        EXPECT_EQ(call.owner, 0);
        EXPECT_EQ(call.options, 7u);
        EXPECT_EQ(call.setTags, 0u);
        EXPECT_EQ(call.clearTags, 0u);
    }
}

TEST_F(SkyLightWindowServiceTest, WithoutTheLibraryTheOrderStaysAsGiven)
{
    const SkyLightLoader loader(world.context);
    const SkyLightWindowService service(world.context, loader);
    world.windowOrder = numberList({103, 102, 101});
    EXPECT_EQ(numbersOf(service.sortedByWindowOrder(windows({101, 102, 103}))), (std::vector<std::uint32_t> {101, 102, 103}));
    EXPECT_TRUE(world.windowOrderCalls.empty());
    // The Spaces still come from the window-server seam.
    EXPECT_EQ(service.spaceIDs(), (std::vector<std::uint64_t> {SimWindowSystem::firstSpace}));
}

} // namespace
} // namespace lumenfly::test
