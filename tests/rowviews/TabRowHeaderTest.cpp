/*
 * Shows a row header in a real window and checks what it displays and which callbacks it runs. A
 * test takes fields(), whose callbacks record into the fixture, adjusts them and passes them to
 * show() or setFields(). It then finds controls by object name or tooltip and sends them mouse and
 * key events directly, without the window system. Menus and the delete question open without
 * blocking, so a test can look them up right after the click. settle() must run before checking
 * anything that depends on queued events or deferred deletion.
 */
#include "rowviews/TabRowHeader.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMenu>
#include <QScreen>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QKeyEvent>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

using namespace lumenfly;

namespace {

// One call of onReorderChanged: the pointer in the reference widget's coordinates, and the
// vertical distance from where the button went down.
struct ReorderReport {
    QPointF location;
    qreal translationY;
};

// A panel window with one header in it, lower than the window's top, so the window's coordinates
// and the header's differ.
class TabRowHeaderTest : public testing::Test {
protected:
    void SetUp() override
    {
        window = std::make_unique<QWidget>();
        // The window is also away from the screen's origin, so a global position passed on by
        // mistake would not equal a window position.
        window->setGeometry(40, 40, 480, 200);
    }

    void TearDown() override
    {
        // An open menu is a top-level widget of its own and could be found by the next test's
        // openMenu(), so menus are closed first.
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* menu = qobject_cast<QMenu*>(widget))
                menu->close();
        }
        // Clearing a QPointer deletes nothing. The header is the window's child and goes with it
        // on the next line.
        header.clear();
        window.reset();
        settle();
    }

    static void settle()
    {
        QCoreApplication::processEvents();
        // processEvents() leaves deleteLater() requests waiting, so they are delivered here
        // explicitly. Without this, a dismissed question could still be found among the header's
        // children.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    TabRowHeader::Fields fields(TabRowType type)
    {
        TabRowHeader::Fields made;
        made.displayNameKey = localizationKey(type);
        // chip() and handle() look for names with this index. A test that changes it has to look
        // the widgets up by their new names.
        made.rowIndex = 2;
        made.currentType = type;
        // The callbacks capture the fixture, so they stay valid as long as the header, which
        // TearDown() destroys before the fixture goes.
        made.onChangeTileSize = [this](TileSize size) { chosenSizes.push_back(size); };
        made.onDelete = [this] { ++deleteCount; };
        made.onReorderChanged = [this](QPointF location, qreal translationY) { reorders.push_back({location, translationY}); };
        made.onReorderEnded = [this] { ++reorderEndCount; };
        return made;
    }

    TabRowHeader& show(TabRowHeader::Fields made)
    {
        // The window owns the header through the parent argument, and the QPointer merely watches
        // it. Calling show() again replaces the watched header and does not delete the old one.
        header = new TabRowHeader(std::move(made), localization, window.get());
        header->setGeometry(0, 60, 480, 40);
        window->show();
        settle();
        return *header;
    }

    // Looked up on every call, so a test does not keep a pointer that setFields() might have made
    // stale.
    QAbstractButton* chip() const { return header->findChild<QAbstractButton*>(QStringLiteral("row.2.title")); }
    QWidget* handle() const { return header->findChild<QWidget*>(QStringLiteral("row.2.handle")); }

    QToolButton* buttonWithTip(const char* key) const
    {
        // The tip is compared in its localized form, so the lookup works in whatever language is
        // loaded. Hidden buttons are found too, which the add button's test relies on.
        const QString tip = localization.localizedString(QString::fromLatin1(key));
        for (auto* button : header->findChildren<QToolButton*>()) {
            if (button->toolTip() == tip)
                return button;
        }
        return nullptr;
    }

    static QMenu* openMenu()
    {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            // A menu that was closed but not yet deleted is still a top-level widget, so it must
            // be visible to count as open.
            if (auto* menu = qobject_cast<QMenu*>(widget); menu && menu->isVisible())
                return menu;
        }
        return nullptr;
    }

    static QMessageBox* question(const TabRowHeader& owner)
    {
        auto* box = owner.findChild<QMessageBox*>();
        // An answered box can outlive its answer until deferred deletion runs. Hidden ones
        // therefore count as no question.
        return box && box->isVisible() ? box : nullptr;
    }

    static QAbstractButton* buttonIn(QMessageBox& box, QMessageBox::ButtonRole role)
    {
        // Choosing by role keeps the tests independent of the buttons' order and wording. The
        // result is null when no button has the role.
        for (auto* button : box.buttons()) {
            if (box.buttonRole(button) == role)
                return button;
        }
        return nullptr;
    }

    // Sends the pointer to `target` at a global position, as the window system would while the
    // button is held over it.
    static void pointer(QWidget* target, QEvent::Type type, QPointF global)
    {
        // A move is caused by no button, so it names none, though the left one is still held.
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        // The held buttons describe the state after the event, so a release reports none.
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        // The local position is worked out from where the target is now. If the target moves
        // during a drag, the local position shifts while the global one stays true.
        QMouseEvent event(type, target->mapFromGlobal(global), global, button, held, Qt::NoModifier);
        QApplication::sendEvent(target, &event);
    }

    static void click(QWidget* target, QPoint at)
    {
        // Press and release land on the same spot. The events go straight to the target, so the
        // widget itself has to decide whether the spot belongs to it.
        const QPointF local(at);
        const QPointF global = target->mapToGlobal(local);
        QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(target, &release);
    }

    static void click(QWidget* target) { click(target, target->rect().center()); }

    static void key(QWidget* target, int code)
    {
        // A press without a release is enough for Escape, which a dialog handles on the press.
        QKeyEvent event(QEvent::KeyPress, code, Qt::NoModifier);
        QApplication::sendEvent(target, &event);
    }

    Localization localization;
    std::unique_ptr<QWidget> window;
    // Becomes null by itself when the header is deleted, whether by its window, by a test or from
    // inside a callback.
    QPointer<TabRowHeader> header;
    std::vector<TileSize> chosenSizes;
    std::vector<ReorderReport> reorders;
    int deleteCount = 0;
    int reorderEndCount = 0;
};

} // namespace

TEST_F(TabRowHeaderTest, ShowsTheUsersNameVerbatimElseTheKindsName)
{
    // The expected name comes from the same localization the header uses, so the test does not
    // depend on the translated text.
    const QString kindName = localization.localizedString(QStringLiteral("tabRow.shelf"));
    struct NameCase {
        std::optional<QString> nameOverride;
        QString shown;
    };
    const NameCase cases[] = {
        {QStringLiteral("Screenshots"), QStringLiteral("Screenshots")},
        // A name that happens to be a key is still the user's text.
        {QStringLiteral("tabRow.clipboard"), QStringLiteral("tabRow.clipboard")},
        {QString(), kindName},
        {std::nullopt, kindName},
    };
    TabRowHeader& shown = show(fields(TabRowType::shelf));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nameOverride.value_or(QStringLiteral("<absent>")).toStdString());
        auto changed = fields(TabRowType::shelf);
        changed.nameOverride = c.nameOverride;
        // One header takes all the cases in turn, so going from a user's name back to the kind's
        // name is covered as well. A null string counts as no name, just like an absent one.
        shown.setFields(changed);
        ASSERT_NE(chip(), nullptr);
        EXPECT_EQ(chip()->text(), c.shown);
        EXPECT_EQ(chip()->accessibleName(), c.shown);
    }
}

TEST_F(TabRowHeaderTest, IdentifiersFollowTheRowIndexAndNothingTakesFocus)
{
    TabRowHeader& shown = show(fields(TabRowType::folder));
    ASSERT_NE(chip(), nullptr);
    ASSERT_NE(handle(), nullptr);
    EXPECT_EQ(handle()->accessibleName(), localization.localizedString(QStringLiteral("reorderTabRow")));
    // Covers every child widget, not just the named ones. The object name in the message tells
    // which one broke the rule.
    for (auto* widget : shown.findChildren<QWidget*>())
        EXPECT_EQ(widget->focusPolicy(), Qt::NoFocus) << widget->objectName().toStdString();

    auto moved = fields(TabRowType::folder);
    // The same header is renumbered in place, as when its row moves up. The old name must be gone,
    // or two rows could answer to one identifier.
    moved.rowIndex = 0;
    shown.setFields(moved);
    EXPECT_NE(shown.findChild<QWidget*>(QStringLiteral("row.0.title")), nullptr);
    EXPECT_NE(shown.findChild<QWidget*>(QStringLiteral("row.0.handle")), nullptr);
    EXPECT_EQ(shown.findChild<QWidget*>(QStringLiteral("row.2.title")), nullptr);
}

TEST_F(TabRowHeaderTest, AddButtonOnlyWithAnAddAction)
{
    TabRowHeader& shown = show(fields(TabRowType::recentItems));
    // The button exists even without an add action and is merely hidden. The same pointer is used
    // to the end, so setFields() has to show and hide this button and not replace it.
    QToolButton* add = buttonWithTip("customItems.add");
    ASSERT_NE(add, nullptr);
    EXPECT_FALSE(add->isVisible());

    int addCount = 0;
    auto custom = fields(TabRowType::customItems);
    // The callback refers to a local variable. The fields set at the end of the test carry no add
    // action, so the header drops it before the variable goes.
    custom.onAdd = [&addCount] { ++addCount; };
    shown.setFields(custom);
    ASSERT_TRUE(add->isVisible());
    EXPECT_EQ(add->accessibleName(), localization.localizedString(QStringLiteral("customItems.add")));
    click(add);
    EXPECT_EQ(addCount, 1);

    shown.setFields(fields(TabRowType::recentItems));
    EXPECT_FALSE(add->isVisible());
}

// A drag starts 3 points from the press. After that each move is reported with its distance from
// the press, and the release ends the drag once.
TEST_F(TabRowHeaderTest, HandleReportsOnlyARealDragInWindowCoordinates)
{
    show(fields(TabRowType::applications));
    QWidget* grip = handle();
    ASSERT_NE(grip, nullptr);
    const QPointF start = grip->mapToGlobal(QPointF(grip->rect().center()));

    pointer(grip, QEvent::MouseButtonPress, start);
    pointer(grip, QEvent::MouseMove, start + QPointF(1, 2));
    // Both positions are about 2.24 points from the press, although the path between them adds up
    // to more than 5. Distance from the press counts, not the length of the path.
    pointer(grip, QEvent::MouseMove, start + QPointF(-2, 1));
    pointer(grip, QEvent::MouseButtonRelease, start + QPointF(-2, 1));
    EXPECT_TRUE(reorders.empty()) << "moved less than 3 points";
    EXPECT_EQ(reorderEndCount, 0);

    pointer(grip, QEvent::MouseButtonPress, start);
    pointer(grip, QEvent::MouseMove, start + QPointF(0, 2));
    // About 5.1 points away, so the drag starts here. The translation is the full 5 from the
    // press, not the part beyond the limit.
    pointer(grip, QEvent::MouseMove, start + QPointF(1, 5));
    // The row view moves the row under the pointer; the drag keeps its origin on screen.
    header->move(header->x(), header->y() + 30);
    // The header has moved 30 points down, so measured inside the handle the pointer is 1 point
    // below the press. The expected 31 holds only if the distance is taken on the screen.
    pointer(grip, QEvent::MouseMove, start + QPointF(1, 31));
    pointer(grip, QEvent::MouseMove, start + QPointF(0, -12));
    pointer(grip, QEvent::MouseButtonRelease, start + QPointF(0, -12));

    const qreal translations[] = {5, 31, -12};
    const QPointF offsets[] = {{1, 5}, {1, 31}, {0, -12}};
    // Three reports for five events after the press's own: the 2-point move came too early, and
    // the release ends the drag without repeating the last position.
    ASSERT_EQ(reorders.size(), 3u);
    for (std::size_t index = 0; index < reorders.size(); ++index) {
        SCOPED_TRACE(index);
        EXPECT_EQ(reorders[index].translationY, translations[index]);
        EXPECT_EQ(reorders[index].location, window->mapFromGlobal(start + offsets[index]));
    }
    EXPECT_EQ(reorderEndCount, 1);
}

TEST_F(TabRowHeaderTest, HandleReportsInTheNamedReference)
{
    auto* content = new QWidget(window.get());
    // The offset of (16, 24) makes positions in this widget differ from those in the window. The
    // header is not its child, so the reference need not be an ancestor.
    content->setGeometry(16, 24, 400, 150);
    TabRowHeader& shown = show(fields(TabRowType::applications));
    shown.setCoordinateReference(content);
    const QPointF start = handle()->mapToGlobal(QPointF(handle()->rect().center()));

    pointer(handle(), QEvent::MouseButtonPress, start);
    // A single move of 8 points both starts the drag and is reported, so exactly one report is
    // expected.
    pointer(handle(), QEvent::MouseMove, start + QPointF(0, 8));
    pointer(handle(), QEvent::MouseButtonRelease, start + QPointF(0, 8));

    ASSERT_EQ(reorders.size(), 1u);
    EXPECT_EQ(reorders[0].location, content->mapFromGlobal(start + QPointF(0, 8)));
    EXPECT_EQ(reorders[0].translationY, 8);
    EXPECT_EQ(reorderEndCount, 1);
}

TEST_F(TabRowHeaderTest, ChipOpensTheRowMenuUnderItself)
{
    auto made = fields(TabRowType::shelf);
    // Starts at small, so that choosing large further down is a real change.
    made.tileSize = TileSize::small;
    show(std::move(made));
    QAbstractButton* title = chip();
    ASSERT_NE(title, nullptr);

    // Outside the capsule, in the chip's corner, a click is not the chip's.
    click(title, QPoint(0, 0));
    EXPECT_EQ(openMenu(), nullptr);

    click(title);
    QMenu* menu = openMenu();
    ASSERT_NE(menu, nullptr);
    // The menu's top left corner sits 4 points below the chip's bottom left corner, in global
    // coordinates because the menu is a window of its own.
    EXPECT_EQ(menu->pos(), title->mapToGlobal(QPoint(0, title->height() + 4)));
    EXPECT_TRUE(menu->screen()->availableGeometry().contains(menu->geometry())) << "the whole menu on the screen";
    auto* shelf = menu->findChild<QAction*>(QStringLiteral("row.menu.type.shelf"));
    ASSERT_NE(shelf, nullptr);
    EXPECT_TRUE(shelf->isChecked());
    // These fields set nothing about a tint, so the menu has no tint to offer to the other rows.
    EXPECT_EQ(menu->findChild<QAction*>(QStringLiteral("row.menu.tint.applyToAll")), nullptr);

    auto* large = menu->findChild<QAction*>(QStringLiteral("row.menu.size.large"));
    ASSERT_NE(large, nullptr);
    // Triggering the action directly tests its connection to onChangeTileSize without clicking in
    // the menu.
    large->trigger();
    EXPECT_EQ(chosenSizes, std::vector<TileSize> {TileSize::large});
}

TEST_F(TabRowHeaderTest, RowMenuNeedsTheChipOnScreen)
{
    // Built without show(), so neither the window nor the chip is visible. The menu has no chip on
    // screen to open under, and null comes back instead.
    header = new TabRowHeader(fields(TabRowType::shelf), localization, window.get());
    EXPECT_EQ(header->showRowMenu(), nullptr);
    EXPECT_EQ(openMenu(), nullptr);
}

TEST_F(TabRowHeaderTest, OnlyTheDestructiveAnswerDeletes)
{
    enum class Answer { remove, cancel, escape, close };
    struct AnswerCase {
        const char* name;
        Answer answer;
        int deletes;
    };
    // Four ways out of the question, and a single one may run onDelete. The same header is asked
    // four times, so each answer must also leave it ready to ask again.
    const AnswerCase cases[] = {
        {"delete", Answer::remove, 1},
        {"cancel", Answer::cancel, 0},
        {"escape", Answer::escape, 0},
        {"window closed", Answer::close, 0},
    };
    TabRowHeader& shown = show(fields(TabRowType::clipboard));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        deleteCount = 0;
        click(chip());
        QMenu* menu = openMenu();
        ASSERT_NE(menu, nullptr);
        auto* remove = menu->findChild<QAction*>(QStringLiteral("row.menu.delete"));
        ASSERT_NE(remove, nullptr);
        remove->trigger();
        // trigger() runs the action but does not close the menu as a real click would. Left open,
        // it would be found by the next round's openMenu().
        menu->close();
        settle();

        ASSERT_TRUE(shown.isConfirmingDelete());
        QMessageBox* box = question(shown);
        ASSERT_NE(box, nullptr);
        const QString asked = localization.localizedString(QStringLiteral("tabRow.delete.confirm"));
        EXPECT_EQ(box->windowTitle(), asked);
        EXPECT_EQ(box->text(), asked);
        QAbstractButton* destructive = buttonIn(*box, QMessageBox::DestructiveRole);
        ASSERT_NE(destructive, nullptr);
        EXPECT_EQ(destructive->text(), localization.localizedString(QStringLiteral("tabRow.menu.delete")));
        EXPECT_EQ(box->escapeButton()->text(), localization.localizedString(QStringLiteral("common.cancel")));
        // Cancel is both the default and the escape button, so neither Enter nor Escape deletes.
        // The cast is there because the two getters return different pointer types.
        EXPECT_EQ(static_cast<QAbstractButton*>(box->defaultButton()), box->escapeButton());
        EXPECT_EQ(deleteCount, 0) << "asking deletes nothing";

        switch (c.answer) {
        case Answer::remove:
            click(destructive);
            break;
        case Answer::cancel:
            click(box->escapeButton());
            break;
        case Answer::escape:
            key(box, Qt::Key_Escape);
            break;
        case Answer::close:
            // Closing the window gives no button a click, yet it has to count as a cancel.
            box->close();
            break;
        }
        settle();
        EXPECT_FALSE(shown.isConfirmingDelete());
        EXPECT_EQ(question(shown), nullptr);
        EXPECT_EQ(deleteCount, c.deletes);
    }
}

TEST_F(TabRowHeaderTest, DeleteButtonAsksOnceWhileTheQuestionIsOpen)
{
    TabRowHeader& shown = show(fields(TabRowType::windows));
    QToolButton* remove = buttonWithTip("removeTabRow");
    ASSERT_NE(remove, nullptr);
    click(remove);
    // The second click is sent straight to the button, so the question's window cannot keep it
    // away. The header itself must notice that it is already asking.
    click(remove);
    settle();
    EXPECT_TRUE(shown.isConfirmingDelete());
    // Counts hidden boxes as well, so a second question that was made but not shown would fail
    // here.
    EXPECT_EQ(shown.findChildren<QMessageBox*>().size(), 1);
    EXPECT_EQ(deleteCount, 0);
}

TEST_F(TabRowHeaderTest, TheRowMayGoWhileOrBecauseOfTheQuestion)
{
    // Deleting the row removes its header from inside the answer.
    auto made = fields(TabRowType::dockItems);
    made.onDelete = [this] {
        ++deleteCount;
        // The question is the header's child, so both are destroyed while the click on its button
        // is still being handled. The header must not touch itself after onDelete returns.
        delete header.data();
    };
    show(std::move(made));
    header->confirmDelete();
    QMessageBox* box = question(*header);
    ASSERT_NE(box, nullptr);
    click(buttonIn(*box, QMessageBox::DestructiveRole));
    // Runs whatever the answer left queued, so work that still refers to the deleted header would
    // show up here. The box pointer must not be used any more.
    settle();
    EXPECT_EQ(deleteCount, 1);
    EXPECT_TRUE(header.isNull());

    // The rows were rebuilt while asking: the question goes with the old header, and nothing runs.
    deleteCount = 0;
    show(fields(TabRowType::dockItems));
    header->confirmDelete();
    // Watches the box through a QPointer, because its destruction is what the test goes on to
    // check.
    QPointer<QMessageBox> orphaned = question(*header);
    ASSERT_FALSE(orphaned.isNull());
    // Destroying the header takes the open question along without an answer, so the delete count
    // has to stay at 0.
    delete header.data();
    settle();
    EXPECT_TRUE(orphaned.isNull());
    EXPECT_EQ(deleteCount, 0);
}
