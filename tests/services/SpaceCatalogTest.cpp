#include "services/SpaceCatalog.h"

#include <gtest/gtest.h>

namespace lumenfly {

void PrintTo(const SpaceCatalog::Kind& kind, std::ostream* out)
{
    if (kind.desktopNumber)
        *out << "desktop(" << *kind.desktopNumber << ")";
    else
        *out << "fullScreen";
}

namespace {

using Kind = SpaceCatalog::Kind;

PValue space(std::optional<long long> id64, std::optional<PValue> type = std::nullopt, std::optional<long long> managed = std::nullopt)
{
    PValue::Dictionary fields;
    if (id64)
        fields[QStringLiteral("id64")] = *id64;
    if (type)
        fields[QStringLiteral("type")] = *type;
    if (managed)
        fields[QStringLiteral("ManagedSpaceID")] = *managed;
    return PValue(std::move(fields));
}

PValue display(PValue::Array spaces, std::optional<PValue> current = std::nullopt)
{
    PValue::Dictionary fields {{QStringLiteral("Spaces"), PValue(std::move(spaces))}};
    if (current)
        fields[QStringLiteral("Current Space")] = *current;
    return PValue(std::move(fields));
}

TEST(SpaceCatalogTest, NumbersDesktopsPerDisplayAndSkipsFullScreenSpaces)
{
    const auto catalog = SpaceCatalog::fromDisplays({
        display({space(10, 0), space(11, 4), space(12, 0), space(13)}, space(11)),
        display({space(20, 0), space(21, 0)}, space(21)),
    });
    EXPECT_EQ(catalog.allSpaceIDs, (std::vector<std::uint64_t> {10, 11, 12, 13, 20, 21}));
    EXPECT_EQ(catalog.currentSpaceIDs, (std::set<std::uint64_t> {11, 21}));
    const std::map<std::uint64_t, Kind> kinds {
        {10, Kind::desktop(1)}, {11, Kind::fullScreen()}, {12, Kind::desktop(2)}, {13, Kind::desktop(3)},
        {20, Kind::desktop(1)}, {21, Kind::desktop(2)},
    };
    EXPECT_EQ(catalog.kindBySpaceID, kinds);
}

TEST(SpaceCatalogTest, ReadsTheTypeAsAWholeNumber)
{
    struct TypeCase {
        const char* name;
        std::optional<PValue> type;
        Kind kind;
    };
    const TypeCase cases[] = {
        {"missing", std::nullopt, Kind::desktop(1)},
        {"zero", PValue(0), Kind::desktop(1)},
        {"text", PValue("4"), Kind::desktop(1)},
        {"real below one", PValue(0.5), Kind::desktop(1)},
        {"four", PValue(4), Kind::fullScreen()},
        {"real four", PValue(4.0), Kind::fullScreen()},
        {"negative", PValue(-1), Kind::fullScreen()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto catalog = SpaceCatalog::fromDisplays({display({space(7, c.type)})});
        ASSERT_TRUE(catalog.kindBySpaceID.contains(7));
        EXPECT_EQ(catalog.kindBySpaceID.at(7), c.kind);
    }
}

TEST(SpaceCatalogTest, FindsASpaceUnderBothIdentifiersButListsItOnce)
{
    const auto catalog = SpaceCatalog::fromDisplays({
        display({space(5, 0, 50), space(std::nullopt, 4, 60), space(std::nullopt, 0)}),
    });
    EXPECT_EQ(catalog.allSpaceIDs, (std::vector<std::uint64_t> {5, 60}));
    const std::map<std::uint64_t, Kind> kinds {{5, Kind::desktop(1)}, {50, Kind::desktop(1)}, {60, Kind::fullScreen()}};
    EXPECT_EQ(catalog.kindBySpaceID, kinds);
}

TEST(SpaceCatalogTest, TakesTheCurrentSpaceFromEitherIdentifier)
{
    struct CurrentCase {
        const char* name;
        std::optional<PValue> current;
        std::set<std::uint64_t> currentSpaces;
    };
    const CurrentCase cases[] = {
        {"id64", space(1, std::nullopt, 100), {1}},
        {"only the managed identifier", space(std::nullopt, std::nullopt, 100), {100}},
        {"id64 of another type hides the managed one",
            PValue(PValue::Dictionary {{QStringLiteral("id64"), "1"}, {QStringLiteral("ManagedSpaceID"), 100}}), {}},
        {"no dictionary", PValue(1), {}},
        {"missing", std::nullopt, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SpaceCatalog::fromDisplays({display({space(1)}, c.current)}).currentSpaceIDs, c.currentSpaces);
    }
}

TEST(SpaceCatalogTest, ADisplayWithoutAListOfSpaceDictionariesGivesNothing)
{
    const PValue current = space(9);
    const PValue displays[] = {
        display({}, current),
        display({space(9), PValue(3)}, current),
        PValue(PValue::Dictionary {{QStringLiteral("Current Space"), current}}),
        PValue(PValue::Dictionary {{QStringLiteral("Spaces"), PValue(9)}, {QStringLiteral("Current Space"), current}}),
        PValue(9),
    };
    for (const auto& entry : displays) {
        const auto catalog = SpaceCatalog::fromDisplays({entry});
        EXPECT_EQ(catalog, SpaceCatalog {});
    }
}

TEST(SpaceCatalogTest, AWindowTakesItsLowestDesktopElseFullScreen)
{
    const std::map<std::uint64_t, Kind> kinds {
        {1, Kind::desktop(3)}, {2, Kind::desktop(2)}, {3, Kind::fullScreen()}, {4, Kind::desktop(1)},
    };
    struct WindowCase {
        const char* name;
        std::vector<std::uint64_t> spaces;
        std::optional<Kind> kind;
    };
    const WindowCase cases[] = {
        {"desktops 3 and 2", {1, 2}, Kind::desktop(2)},
        {"full screen only", {3}, Kind::fullScreen()},
        {"full screen and a desktop", {3, 1}, Kind::desktop(3)},
        {"unknown Spaces beside a known one", {99, 4, 98}, Kind::desktop(1)},
        {"only unknown Spaces", {99, 98}, std::nullopt},
        {"no Spaces", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SpaceCatalog::kindForSpaces(c.spaces, kinds), c.kind);
    }
}

} // namespace
} // namespace lumenfly
