/*
 * Checks the observable fields of rows and tabs: the text form of their enums, the values a new
 * object starts with, and which assignments reach observers. The notification tests first assign a
 * starting state, then attach a NotificationCounter to a field and assign again, so the counts
 * cover only what follows. The expected zeros also need observing itself not to call back at once.
 */
#include "ModelTestSupport.h"

#include "model/PanelTab.h"
#include "model/TabRow.h"

using namespace lumenfly;
using lumenfly::test::NotificationCounter;

TEST(PanelModelTest, RawValuesAreExactAndCaseSensitive)
{
    // The whole text must match, so "Folder" and empty text give nullopt rather than some fallback
    // type.
    EXPECT_EQ(fromRawValue<TabRowType>(u"recentApplications"), TabRowType::recentApplications);
    EXPECT_EQ(fromRawValue<TabRowType>(u"Folder"), std::nullopt);
    EXPECT_EQ(fromRawValue<TabRowType>(u""), std::nullopt);
    EXPECT_EQ(localizationKey(TabRowType::dockItems), QStringLiteral("tabRow.dockItems"));
    // Adding or removing a type breaks this count, and a change at the end of the list breaks the
    // next check.
    EXPECT_EQ(allCases<TabRowType>().size(), 12u);
    EXPECT_EQ(allCases<TabRowType>().back(), TabRowType::launcher);
    for (const TabRowType type : allCases<TabRowType>())
        EXPECT_EQ(fromRawValue<TabRowType>(rawValue(type)), type);
    EXPECT_EQ(rawValue(RowTint::gray), QStringLiteral("gray"));
    EXPECT_EQ(fromRawValue<FolderSort>(u"dateModified"), FolderSort::dateModified);
    EXPECT_EQ(fromRawValue<CustomItemData::Kind>(u"application"), CustomItemData::Kind::application);
}

TEST(PanelModelTest, ANewRowHoldsTheDefaults)
{
    const TabRow row(TabRowType::shelf);
    EXPECT_FALSE(row.id.isNull());
    EXPECT_EQ(row.type.get(), TabRowType::shelf);
    EXPECT_TRUE(row.name.get().isEmpty());
    EXPECT_EQ(row.tileSize.get(), TileSize::medium);
    EXPECT_EQ(row.tint.get(), RowTint::none);
    EXPECT_EQ(row.folderPath.get(), std::nullopt);
    EXPECT_EQ(row.folderSort.get(), FolderSort::dateAdded);
    EXPECT_TRUE(row.items.get().empty());

    const PanelTab tab;
    EXPECT_TRUE(tab.name.get().isEmpty());
    EXPECT_EQ(tab.symbol.get(), std::nullopt);
    EXPECT_TRUE(tab.rows.get().empty());
}

TEST(PanelModelTest, AFieldNotifiesItsOwnObserversOnlyOnARealChange)
{
    TabRow row(TabRowType::folder);
    row.name = QStringLiteral("Downloads");
    row.folderPath = QStringLiteral("/tmp");
    NotificationCounter name(row.name), tint(row.tint), tileSize(row.tileSize), type(row.type), sort(row.folderSort), folder(row.folderPath);

    // Each field is given the value it already holds, some set above and the others defaults such
    // as TileSize::medium.
    row.name = QStringLiteral("Downloads");
    row.tint = RowTint::none;
    row.tileSize = TileSize::medium;
    row.type = TabRowType::folder;
    row.folderSort = FolderSort::dateAdded;
    row.folderPath = QStringLiteral("/tmp");
    for (const auto* counter : {&name, &tint, &tileSize, &type, &sort, &folder})
        EXPECT_EQ(counter->count(), 0);

    // Observers belong to one field, not to the row, so the other counters stay at zero.
    row.tint = RowTint::teal;
    EXPECT_EQ(tint.count(), 1);
    for (const auto* counter : {&name, &tileSize, &type, &sort, &folder})
        EXPECT_EQ(counter->count(), 0);
    // Clearing an optional that holds a path is a change like any other.
    row.folderPath = std::nullopt;
    EXPECT_EQ(folder.count(), 1);
}

TEST(PanelModelTest, ItemsCompareEveryFieldOfEveryEntry)
{
    const CustomItemData entry {QUuid::createUuid(), "bookmark", QStringLiteral("Notes"), CustomItemData::Kind::file, Date {10}};
    TabRow row(TabRowType::customItems);
    row.items = std::vector {entry};
    NotificationCounter items(row.items);

    row.items = std::vector {entry};
    EXPECT_EQ(items.count(), 0);
    // The copy keeps its UUID and bookmark, so a comparison by identity alone would miss the new
    // name.
    auto renamed = entry;
    renamed.displayName = QStringLiteral("Notes 2");
    row.items = std::vector {renamed};
    EXPECT_EQ(items.count(), 1);
}

TEST(PanelModelTest, AssigningATabsRowsAlwaysNotifies)
{
    PanelTab tab;
    tab.rows = {std::make_shared<TabRow>(TabRowType::windows)};
    NotificationCounter rows(tab.rows), name(tab.name);
    // The same row pointers go back in, yet this counts as a change, while the name below is
    // compared first.
    tab.rows = tab.rows.get();
    EXPECT_EQ(rows.count(), 1);
    tab.name = QString();
    EXPECT_EQ(name.count(), 0);
}
