#include "rowviews/RowMenu.h"

#include "ui/Symbols.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <string>
#include <vector>

using namespace lumenfly;

namespace {

// The menu as one line per entry: "## id" for a section header, "---" for a separator, then the
// identifier (or the title key's text when it has none), "[x]" when checked, "(red)" when
// destructive and the symbol in braces.
QStringList shape(const Menu& menu)
{
    QStringList lines;
    for (const MenuItem& item : menu.items) {
        if (item.isSeparator) {
            lines << QStringLiteral("---");
            continue;
        }
        QString line = item.isSectionHeader ? QStringLiteral("## ") : QString();
        line += item.identifier.isEmpty() ? item.title : item.identifier;
        if (item.isChecked)
            line += QStringLiteral(" [x]");
        if (item.isDestructive)
            line += QStringLiteral(" (red)");
        if (item.iconName)
            line += QStringLiteral(" {") + *item.iconName + u'}';
        lines << line;
    }
    return lines;
}

QStringList kinds(const char* checked = nullptr)
{
    QStringList lines {QStringLiteral("## row.menu.type")};
    for (const char* kind : {"applications", "windows", "clipboard", "dockItems", "recentItems", "recentApplications", "customItems", "shelf",
             "plugins", "widgets", "launcher", "folder"}) {
        QString line = QStringLiteral("row.menu.type.") + QString::fromLatin1(kind);
        if (checked && std::string(kind) == checked)
            line += QStringLiteral(" [x]");
        lines << line;
    }
    return lines;
}

const QStringList sizesAndTints {"## row.menu.size", "row.menu.size.small", "row.menu.size.medium [x]", "row.menu.size.large", "## row.menu.tint",
    "row.menu.tint.none", "row.menu.tint.red", "row.menu.tint.orange", "row.menu.tint.yellow", "row.menu.tint.green", "row.menu.tint.teal",
    "row.menu.tint.blue [x]", "row.menu.tint.purple", "row.menu.tint.pink", "row.menu.tint.gray"};

QString text(const char* key)
{
    return Localization().localizedString(QString::fromLatin1(key));
}

struct Recorded {
    std::vector<std::string> calls;

    RowMenu::Choices choices(std::optional<TabRowType> type, std::vector<RowMenuAction> actions, bool offersApplyToAll = true)
    {
        RowMenu::Choices made;
        made.currentType = type;
        made.tileSize = TileSize::medium;
        made.tint = RowTint::blue;
        made.rowMenuActions = std::move(actions);
        made.onChangeType = [this](TabRowType kind) { calls.push_back("type " + rawValue(kind).toStdString()); };
        made.onChangeTileSize = [this](TileSize size) { calls.push_back("size " + rawValue(size).toStdString()); };
        made.onChangeTint = [this](RowTint tint) { calls.push_back("tint " + rawValue(tint).toStdString()); };
        if (offersApplyToAll)
            made.onApplyTintToAll = [this] { calls.push_back("apply to all"); };
        made.onRowMenuAction = [this](const RowMenuAction& action) { calls.push_back(RowMenu::presentation(action).titleKey); };
        made.onDeleteRequested = [this] { calls.push_back("ask to delete"); };
        return made;
    }
};

} // namespace

TEST(RowMenu, EachKindOfRowGetsItsMenu)
{
    Recorded recorded;
    using Kind = RowMenuAction::Kind;
    struct Case {
        const char* name;
        std::optional<TabRowType> type;
        std::vector<RowMenuAction> actions;
        bool offersApplyToAll;
        QStringList expected;
    };
    const Case cases[] = {
        {"shelf", TabRowType::shelf, {Kind::clearShelf}, true,
            kinds("shelf") + QStringList {"---", text("shelf.clear") + " (red) {trash}", "---"} + sizesAndTints
                + QStringList {"row.menu.tint.applyToAll", "---", "row.menu.delete (red)"}},
        // The sort and folder commands follow the folder kind directly, as its options.
        {"folder", TabRowType::folder,
            {RowMenuAction::sortFolder(FolderSort::dateAdded, false), RowMenuAction::sortFolder(FolderSort::dateModified, false),
                RowMenuAction::sortFolder(FolderSort::name, true), RowMenuAction::sortFolder(FolderSort::kind, false), Kind::chooseFolder},
            false,
            kinds("folder")
                + QStringList {text("folder.sort.dateAdded"), text("folder.sort.dateModified"), text("folder.sort.name") + " [x]",
                    text("folder.sort.kind"), text("folder.chooseFolder") + " {folder}", "---"}
                + sizesAndTints + QStringList {"---", "row.menu.delete (red)"}},
        {"dock", TabRowType::dockItems, {}, true, kinds("dockItems") + sizesAndTints + QStringList {"row.menu.tint.applyToAll", "---", "row.menu.delete (red)"}},
        {"no kind", std::nullopt, {Kind::addApp}, false,
            kinds() + QStringList {"---", text("launcher.addApp") + " {plus}", "---"} + sizesAndTints + QStringList {"---", "row.menu.delete (red)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Menu menu = RowMenu::make(recorded.choices(c.type, c.actions, c.offersApplyToAll), Localization());
        EXPECT_EQ(shape(menu), c.expected);
    }
}

TEST(RowMenu, EveryCommandHasItsTextAndSymbol)
{
    using Kind = RowMenuAction::Kind;
    for (const Kind kind : {Kind::chooseFolder, Kind::clearShelf, Kind::openPluginsFolder, Kind::getMorePlugins, Kind::writingPlugins, Kind::newPlugin,
             Kind::addPlugin, Kind::howPluginsWork, Kind::newWidget, Kind::addWidget, Kind::openWidgetsFolder, Kind::getWidgets, Kind::howWidgetsWork,
             Kind::addApp}) {
        const auto shown = RowMenu::presentation(kind);
        SCOPED_TRACE(shown.titleKey);
        EXPECT_NE(text(shown.titleKey), QString::fromLatin1(shown.titleKey)) << "a text in the tables";
        EXPECT_TRUE(Symbols::exists(QString::fromLatin1(shown.symbol)));
    }
}

TEST(RowMenu, EntriesOnlyReportTheChoice)
{
    Recorded recorded;
    const Menu menu = RowMenu::make(recorded.choices(TabRowType::shelf, {RowMenuAction::Kind::clearShelf}), Localization());
    for (const MenuItem& item : menu.items) {
        if (item.identifier == u"row.menu.type.shelf" || item.identifier == u"row.menu.size.large" || item.identifier == u"row.menu.tint.pink"
            || item.identifier == u"row.menu.tint.applyToAll" || item.identifier == u"row.menu.delete" || item.isDestructive)
            item.handler();
    }
    EXPECT_EQ(recorded.calls, (std::vector<std::string> {"type shelf", "shelf.clear", "size large", "tint pink", "apply to all", "ask to delete"}));
}

TEST(RowMenu, TheUsersNameStandsVerbatim)
{
    const Localization localization;
    EXPECT_EQ(RowMenu::rowName(QStringLiteral("tabRow.shelf"), QStringLiteral("tabRow.folder"), localization), QStringLiteral("tabRow.shelf"));
    EXPECT_EQ(RowMenu::rowName(QString(), QStringLiteral("tabRow.folder"), localization), text("tabRow.folder"));
    EXPECT_EQ(RowMenu::rowName(std::nullopt, QStringLiteral("tabRow.folder"), localization), text("tabRow.folder"));
}
