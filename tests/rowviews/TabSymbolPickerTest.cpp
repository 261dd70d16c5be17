/*
 * Checks the symbol picker's grid, its marking, its callback and its count of open pickers, and
 * then the rule that gives a tab without a usable symbol a default one. The picker is examined
 * from outside through its child buttons: cells() collects the grid and automaticButton() finds
 * the reset button. Grid indexes run row by row, so tests can name a cell by one number. The open
 * count is shared by all pickers, so its test needs to start and end at 0.
 */
#include "rowviews/TabSymbolPicker.h"

#include "model/PanelTab.h"
#include "ui/Symbols.h"

#include "support/Printers.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QHideEvent>
#include <QLabel>

#include <memory>
#include <optional>
#include <vector>

using namespace lumenfly;

namespace {

// Row by row in the order the cells are made, so the symbol at [row][column] belongs to cell row *
// 6 + column.
const char* const expectedGrid[4][6] = {
    {"briefcase", "house", "chevron.left.forwardslash.chevron.right", "terminal", "paintpalette", "pencil.and.ruler"},
    {"doc.text", "folder", "envelope", "bubble.left.and.bubble.right", "person.2", "globe"},
    {"music.note", "film", "camera", "gamecontroller", "book", "cart"},
    {"cup.and.saucer", "leaf", "star", "heart", "bolt", "flag"},
};

// The grid's cells are the buttons with a tooltip, in the order they were made.
std::vector<QAbstractButton*> cells(const TabSymbolPicker& picker)
{
    std::vector<QAbstractButton*> found;
    for (QAbstractButton* button : picker.findChildren<QAbstractButton*>()) {
        if (!button->toolTip().isEmpty())
            found.push_back(button);
    }
    return found;
}

// Finds the button by its translated label, as it has no tooltip to tell it by, and returns null
// if no button bears that text; callers assert this before using its state.
QAbstractButton* automaticButton(const TabSymbolPicker& picker)
{
    const QString label = Localization().localizedString(QStringLiteral("panelTab.icon.auto"));
    for (QAbstractButton* button : picker.findChildren<QAbstractButton*>()) {
        if (button->text() == label)
            return button;
    }
    return nullptr;
}

} // namespace

TEST(TabSymbolPicker, ShowsTheTwentyFourSymbolsInFourRowsOfSix)
{
    TabSymbolPicker picker(std::nullopt, {});
    // Shown first so that the layout has run; the sizes and positions compared below are not
    // settled before that.
    picker.show();
    const std::vector<QAbstractButton*> grid = cells(picker);
    ASSERT_EQ(grid.size(), 24u);
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 6; ++column) {
            const QString symbol = QString::fromLatin1(expectedGrid[row][column]);
            SCOPED_TRACE(symbol.toStdString());
            QAbstractButton* cell = grid[size_t(row * 6 + column)];
            EXPECT_EQ(cell->toolTip(), symbol);
            EXPECT_TRUE(Symbols::exists(symbol));
            EXPECT_EQ(cell->focusPolicy(), Qt::NoFocus);
            EXPECT_EQ(cell->size(), QSize(34, 34));
            // Compares each cell with the first cell of its row and, below, with the top cell of
            // its column, so a single cell out of line is caught.
            EXPECT_EQ(cell->y(), grid[size_t(row * 6)]->y());
            EXPECT_EQ(cell->x(), grid[size_t(column)]->x());
            if (column > 0) {
                // The distance between left edges is a cell's width plus the spacing, 34 + 6 = 40.
                EXPECT_EQ(cell->x() - grid[size_t(row * 6 + column - 1)]->x(), 34 + 6);
            }
        }
        if (row > 0) {
            EXPECT_EQ(grid[size_t(row * 6)]->y() - grid[size_t((row - 1) * 6)]->y(), 34 + 6);
        }
    }
    const auto labels = picker.findChildren<QLabel*>();
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(labels[0]->text(), Localization().localizedString(QStringLiteral("panelTab.icon.title")));
    ASSERT_NE(automaticButton(picker), nullptr);
    EXPECT_EQ(automaticButton(picker)->focusPolicy(), Qt::NoFocus);
}

TEST(TabSymbolPicker, MarksOnlyTheTabsSymbolAndOffersAutomaticOnlyWhenOneIsChosen)
{
    // A markedCell of -1 matches no index and so expects an unmarked grid. "globe" stands in row
    // 1, column 5, so 1 * 6 + 5 = 11, and "flag" is 3 * 6 + 5 = 23. "hammer" is not in the grid
    // and "Globe" differs in case: neither marks a cell, but each is still a choice, so automatic
    // stays enabled.
    struct Case {
        std::optional<QString> selected;
        int markedCell;
        bool isAutomaticEnabled;
    };
    const Case cases[] = {
        {std::nullopt, -1, false},
        {QStringLiteral("globe"), 11, true},
        {QStringLiteral("flag"), 23, true},
        {QStringLiteral("hammer"), -1, true},
        {QStringLiteral("Globe"), -1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selected.value_or(QStringLiteral("(none)")).toStdString());
        TabSymbolPicker picker(c.selected, {});
        const std::vector<QAbstractButton*> grid = cells(picker);
        ASSERT_EQ(grid.size(), 24u);
        for (size_t index = 0; index < grid.size(); ++index)
            EXPECT_EQ(grid[index]->isChecked(), int(index) == c.markedCell) << index;
        ASSERT_NE(automaticButton(picker), nullptr);
        EXPECT_EQ(automaticButton(picker)->isEnabled(), c.isAutomaticEnabled);
    }
}

TEST(TabSymbolPicker, HandsTheChoiceOverWithoutClosingOrRemarking)
{
    std::vector<std::optional<QString>> picks;
    TabSymbolPicker picker(QStringLiteral("globe"), [&](const std::optional<QString>& symbol) { picks.push_back(symbol); });
    picker.show();
    const std::vector<QAbstractButton*> grid = cells(picker);
    // Cell 3 is "terminal", cell 11 the marked "globe". Even the marked one reports its click, and
    // the automatic button reports nullopt.
    grid[3]->click();
    grid[11]->click();
    automaticButton(picker)->click();
    EXPECT_EQ(picks, (std::vector<std::optional<QString>> {QStringLiteral("terminal"), QStringLiteral("globe"), std::nullopt}));
    EXPECT_TRUE(picker.isVisible());
    // The picker leaves the marking as it was built and only reports; a checkable button would
    // otherwise toggle itself on a click.
    EXPECT_FALSE(grid[3]->isChecked());
    EXPECT_TRUE(grid[11]->isChecked()) << "clicking the marked symbol leaves it marked";
}

TEST(TabSymbolPicker, OpenCountFollowsShownPickersAndNeverGoesBelowZero)
{
    // Stops here if an earlier picker is still counted, since each number below would then be off.
    ASSERT_EQ(TabSymbolPicker::openCount(), 0);
    TabSymbolPicker first(std::nullopt, {});
    // The callback type is spelled out because make_unique can't deduce a type from bare braces.
    auto second = std::make_unique<TabSymbolPicker>(std::nullopt, TabSymbolPicker::OnPick {});
    EXPECT_EQ(TabSymbolPicker::openCount(), 0) << "made is not shown";
    first.show();
    second->show();
    EXPECT_EQ(TabSymbolPicker::openCount(), 2);
    first.hide();
    EXPECT_EQ(TabSymbolPicker::openCount(), 1);
    second.reset();
    EXPECT_EQ(TabSymbolPicker::openCount(), 0) << "destroyed while shown";

    // A hide event for a picker that is already hidden must not be subtracted again. The show
    // afterwards proves that the picker still counts as 1 and not less.
    QHideEvent extraHide;
    QApplication::sendEvent(&first, &extraHide);
    EXPECT_EQ(TabSymbolPicker::openCount(), 0);
    first.show();
    EXPECT_EQ(TabSymbolPicker::openCount(), 1);
    first.hide();
    EXPECT_EQ(TabSymbolPicker::openCount(), 0);
}

TEST(TabSymbolPicker, DisplaySymbolIsTheTabsOwnOrADefaultByTheFirstByteOfItsId)
{
    struct Case {
        const char* id;
        std::optional<QString> symbol;
        QString expected;
    };
    // The expected defaults fit the first byte's remainder by 9: 0x00, 0x09 and 0x12 (18) leave 0
    // for "briefcase", 0x1f (31) leaves 4 for "hammer", and 0xff (255) leaves 3 for "book". The
    // other bytes don't matter. A tab's own symbol wins if it exists, even outside the grid like
    // "wand.and.stars"; an unknown or empty one falls back to the default.
    const Case cases[] = {
        {"00000000-0000-0000-0000-000000000000", std::nullopt, "briefcase"},
        {"09ffffff-ffff-ffff-ffff-ffffffffffff", std::nullopt, "briefcase"},
        {"12000000-0000-0000-0000-000000000001", std::nullopt, "briefcase"},
        {"01000000-0000-0000-0000-000000000000", std::nullopt, "house"},
        {"1f000000-0000-0000-0000-000000000000", std::nullopt, "hammer"},
        {"08000000-0000-0000-0000-000000000000", std::nullopt, "bolt"},
        {"ff000000-0000-0000-0000-000000000000", std::nullopt, "book"},
        {"ff000000-0000-0000-0000-000000000000", QStringLiteral("terminal"), "terminal"},
        {"00000000-0000-0000-0000-000000000000", QStringLiteral("wand.and.stars"), "wand.and.stars"},
        {"ff000000-0000-0000-0000-000000000000", QStringLiteral("no.such.symbol"), "book"},
        {"1f000000-0000-0000-0000-000000000000", QString(), "hammer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.id << " " << c.symbol.value_or(QStringLiteral("(none)")).toStdString());
        const PanelTab tab(QUuid(QString::fromLatin1(c.id)), QString(), c.symbol);
        EXPECT_EQ(displaySymbol(tab), c.expected);
    }
}
