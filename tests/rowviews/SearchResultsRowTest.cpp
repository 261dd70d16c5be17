/*
 * Drives the row of search hits as a real widget: what its tiles show, what a click launches, when
 * it scrolls, and which tiles are made or kept. SearchWorld builds a shown row 300 wide and
 * records launches. A test then changes the selection or the list of hits and looks at the row,
 * its TileStrip and the tiles. The strip has a place for every hit but may not have made its tile
 * yet, and asking the row for its tiles makes them all. The last test adds a ThemeIconReader and
 * waits on the event loop for an icon.
 */
#include "rowviews/SearchResultsRow.h"

#include "rowviews/AccessibleValue.h"
#include "rowviews/TileImage.h"
#include "rowviews/TileStrip.h"
#include "rowviews/TileView.h"
#include "providers/files/ThemeIconReader.h"
#include "runtime/QtExecutor.h"
#include "support/EventLoop.h"
#include "support/IconThemes.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

using namespace lumenfly;
using namespace std::chrono_literals;

namespace {

// The path is built from the name, so two hits with the same name stand for the same application.
// The tests on changing lists rely on that to have tiles recognised again.
SearchResult hit(const QString& name, std::vector<int> matched = {}, bool isRunning = false)
{
    SearchResult result;
    result.app.name = name;
    result.app.url = QUrl::fromLocalFile(QStringLiteral("/usr/share/applications/") + name + QStringLiteral(".desktop"));
    result.app.isRunning = isRunning;
    result.match.matchedIndices = std::move(matched);
    return result;
}

// Twenty tiles are far wider than the row's 300 points, so there is always something to scroll.
std::vector<SearchResult> manyHits()
{
    std::vector<SearchResult> hits;
    for (int index = 0; index < 20; ++index)
        hits.push_back(hit(QStringLiteral("App%1").arg(index)));
    return hits;
}

// The row as the panel shows it, 300 points wide, launches recorded.
struct SearchWorld {
    explicit SearchWorld(std::vector<SearchResult> results, int selectedIndex = 0, qreal tileScale = 1.0)
    {
        // The launch callback holds a pointer to this object, so a SearchWorld has to stay where
        // it was made.
        row = std::make_unique<SearchResultsRow>(std::move(results), selectedIndex, tileScale, false,
            [this](const SearchResult& result) { launched.push_back(result.app.name); }, 1.0, false);
        row->resize(300, row->sizeHint().height());
        row->show();
    }

    // Sends a press and a release straight to the strip's content widget, in whose coordinates
    // tileRect answers. sendEvent returns after the event has been handled, so a launch is
    // recorded by the time this returns.
    void click(int tileIndex)
    {
        QWidget* content = row->strip()->content();
        const QPoint at = row->strip()->tileRect(tileIndex).center();
        QMouseEvent press(QEvent::MouseButtonPress, at, content->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(content, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, content->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(content, &release);
    }

    std::unique_ptr<SearchResultsRow> row;
    std::vector<QString> launched;
};

} // namespace

TEST(SearchResultsRow, DrawsEachHitWithItsMatchedLettersAndRunningMark)
{
    SearchWorld world({hit(QStringLiteral("Firefox"), {0, 4}, true), hit(QStringLiteral("Files"))}, 1);
    const auto tiles = world.row->tiles();
    ASSERT_EQ(tiles.size(), 2u);
    EXPECT_EQ(tiles[0]->objectName(), u"search.result.0");
    EXPECT_EQ(tiles[1]->objectName(), u"search.result.1");
    EXPECT_EQ(tiles[0]->view().titleHighlights, (std::vector<int> {0, 4}));
    EXPECT_TRUE(tiles[1]->view().titleHighlights.empty());
    EXPECT_EQ(tiles[0]->view().item.title, u"Firefox");
    EXPECT_FALSE(tiles[0]->view().isSelected);
    EXPECT_TRUE(tiles[1]->view().isSelected);
    // The running mark is also given as the accessible value, for those who cannot see the dot. An
    // application that is not running has an empty value.
    EXPECT_EQ(AccessibleValue::of(tiles[0]), Localization().localizedString(QStringLiteral("launcher.running")));
    EXPECT_EQ(AccessibleValue::of(tiles[1]), QString());
    // Row, strip and tiles all refuse the focus, so a click on a hit does not take the keyboard
    // away from the widget that has it.
    for (TileView* tile : tiles)
        EXPECT_EQ(tile->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(world.row->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(world.row->strip()->focusPolicy(), Qt::NoFocus);
}

TEST(SearchResultsRow, AClickLaunchesThatHitOnce)
{
    SearchWorld world({hit(QStringLiteral("Firefox")), hit(QStringLiteral("Files"))}, 0);
    // The second hit is clicked while the first is selected: a click launches the hit under it
    // without selecting it first. Comparing the whole list also shows that press and release
    // together launch once.
    world.click(1);
    EXPECT_EQ(world.launched, (std::vector<QString> {QStringLiteral("Files")}));
    world.click(0);
    EXPECT_EQ(world.launched, (std::vector<QString> {QStringLiteral("Files"), QStringLiteral("Firefox")}));
}

TEST(SearchResultsRow, NoHitsShowTheTextInAFrameAsTallAsATile)
{
    struct Case {
        qreal tileScale;
        int height;
    };
    // The heights fit the icon box plus 24: 44 + 24 = 68, 33 + 24 = 57 at 0.75 and 66 + 24 = 90 at
    // 1.5.
    for (const Case c : {Case {1.0, 68}, Case {0.75, 57}, Case {1.5, 90}}) {
        SCOPED_TRACE(c.tileScale);
        SearchWorld world({}, 0, c.tileScale);
        QLabel* text = world.row->noResultsLabel();
        ASSERT_NE(text, nullptr);
        EXPECT_TRUE(text->isVisible());
        EXPECT_EQ(text->text(), Localization().localizedString(QStringLiteral("search.noResults")));
        EXPECT_EQ(text->height(), c.height);
        EXPECT_TRUE(text->alignment() & Qt::AlignCenter);
        EXPECT_TRUE(world.row->tiles().empty());
    }
}

TEST(SearchResultsRow, KeepsTheSelectedHitInTheMiddleOnlyWhenTheSelectionMovesToAHit)
{
    // Hit 15 lies well outside the view, so a row that scrolled to its first selection would show
    // it in the checks below.
    SearchWorld world(manyHits(), 15);
    TileStrip* strip = world.row->strip();
    QPropertyAnimation* scroll = strip->scrollAnimation();
    EXPECT_NE(scroll->state(), QAbstractAnimation::Running) << "showing the row scrolls nothing";
    EXPECT_EQ(strip->horizontalScrollBar()->value(), 0);

    // The indices just before the first hit and just after the last. Neither starts a scroll nor
    // moves the row from where it stands.
    for (int outside : {-1, 20}) {
        SCOPED_TRACE(outside);
        world.row->setSelectedIndex(outside);
        EXPECT_NE(scroll->state(), QAbstractAnimation::Running);
        EXPECT_EQ(strip->horizontalScrollBar()->value(), 0);
    }

    world.row->setSelectedIndex(12);
    ASSERT_EQ(scroll->state(), QAbstractAnimation::Running);
    EXPECT_EQ(scroll->duration(), 150);
    // Puts the centre of the tile at the centre of the view. Near either end there is not enough
    // content for that, so the expected value is held within the scroll bar's range.
    const int middle = strip->tileRect(12).center().x() - strip->viewport()->width() / 2;
    // The target is read from the animation, so the test need not wait the 150 milliseconds for it
    // to arrive.
    EXPECT_EQ(scroll->endValue().toInt(), std::clamp(middle, 0, strip->horizontalScrollBar()->maximum()));
    EXPECT_GT(scroll->endValue().toInt(), 0);
    EXPECT_TRUE(world.row->tiles()[12]->view().isSelected);
    EXPECT_FALSE(world.row->tiles()[15]->view().isSelected);
    scroll->stop();
}

TEST(SearchResultsRow, ANewListKeepsTheTilesOfHitsThatStayAndFollowsItsOrderAndSelection)
{
    SearchWorld world({hit(QStringLiteral("Firefox"), {0}), hit(QStringLiteral("Files"), {0}), hit(QStringLiteral("Terminal"), {0})}, 0);
    const auto before = world.row->tiles();
    ASSERT_EQ(before.size(), 3u);
    // Asking for the picture renders each tile once, so the render counts further down start from
    // 1.
    for (TileView* tile : before)
        tile->tileImage().picture();
    // A QPointer turns null when its widget is destroyed, which is how the test learns that the
    // tile is gone.
    QPointer<TileView> files = before[1];

    // Terminal moves from last to first and gains a matched letter, Firefox moves to the second
    // place and stays selected, Files goes and Fonts is new.
    world.row->setResults({hit(QStringLiteral("Terminal"), {0, 1}), hit(QStringLiteral("Firefox"), {0}), hit(QStringLiteral("Fonts"), {0}, true)}, 1);

    const auto after = world.row->tiles();
    ASSERT_EQ(after.size(), 3u);
    // The same pointers at new places: tiles follow their application and not their position in
    // the list.
    EXPECT_EQ(after[0], before[2]);
    EXPECT_EQ(after[1], before[0]);
    EXPECT_NE(after[2], before[1]);
    EXPECT_TRUE(files.isNull()) << "a hit that went takes its tile with it";
    EXPECT_EQ(world.row->results().at(0).app.name, u"Terminal");

    struct Shown {
        const char* title;
        std::vector<int> highlights;
        bool isSelected;
        QString running;
    };
    const QString running = Localization().localizedString(QStringLiteral("launcher.running"));
    const Shown expected[] = {{"Terminal", {0, 1}, false, {}}, {"Firefox", {0}, true, {}}, {"Fonts", {0}, false, running}};
    for (std::size_t index = 0; index < after.size(); ++index) {
        SCOPED_TRACE(index);
        EXPECT_EQ(after[index]->objectName(), QStringLiteral("search.result.%1").arg(index));
        EXPECT_EQ(after[index]->view().item.title, QString::fromUtf8(expected[index].title));
        EXPECT_EQ(after[index]->view().titleHighlights, expected[index].highlights);
        EXPECT_EQ(after[index]->view().isSelected, expected[index].isSelected);
        // The amount must be at its final 0 or 1 at once. A value in between would mean that the
        // selection is being animated.
        EXPECT_EQ(after[index]->selectionAmount(), expected[index].isSelected ? 1 : 0) << "a new list is no move of the selection";
        EXPECT_EQ(AccessibleValue::of(after[index]), expected[index].running);
        EXPECT_EQ(after[index]->accessibleName(), QString::fromUtf8(expected[index].title));
    }
    // Firefox kept its matched letters: its content is not drawn again; Terminal's changed.
    after[1]->tileImage().picture();
    EXPECT_EQ(after[1]->tileImage().contentRenderCount(), 1);
    after[0]->tileImage().picture();
    EXPECT_EQ(after[0]->tileImage().contentRenderCount(), 2);
    for (std::size_t index = 0; index + 1 < after.size(); ++index)
        EXPECT_LT(after[index]->geometry().left(), after[index + 1]->geometry().left());

    // A tile that moved has to launch the hit of its new place. Here that is Terminal, where
    // Firefox stood before.
    world.click(0);
    EXPECT_EQ(world.launched, (std::vector<QString> {QStringLiteral("Terminal")}));
}

// The label exists only while there are no hits, so its pointer must be asked for again after a
// change of the list and not kept.
TEST(SearchResultsRow, TheNoResultsTextComesAndGoesWithTheHits)
{
    SearchWorld world({hit(QStringLiteral("Firefox"))}, 0);
    EXPECT_EQ(world.row->noResultsLabel(), nullptr);

    world.row->setResults({}, 0);
    QLabel* text = world.row->noResultsLabel();
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->isVisible());
    EXPECT_TRUE(world.row->tiles().empty());

    world.row->setResults({hit(QStringLiteral("Files"))}, 0);
    EXPECT_EQ(world.row->noResultsLabel(), nullptr);
    ASSERT_EQ(world.row->tiles().size(), 1u);
    EXPECT_TRUE(world.row->tiles()[0]->isVisible());
    EXPECT_EQ(world.row->tiles()[0]->view().item.title, u"Files");
}

// A tile is made when it comes into view, or into the view a scroll is heading for: the panel
// waits on every keystroke for the hits that show, not for all thirty.
TEST(SearchResultsRow, MakesTheTilesInViewAndThoseAScrollBringsIntoView)
{
    SearchWorld world(manyHits(), 0);
    TileStrip* strip = world.row->strip();
    // Reads the strip's list, where a tile not yet made is null. The row's own tiles() would make
    // them all and spoil the count.
    const auto madeIndices = [&] {
        std::vector<int> made;
        for (std::size_t index = 0; index < strip->tiles().size(); ++index)
            if (strip->tiles()[index])
                made.push_back(int(index));
        return made;
    };
    const auto isInView = [&](int index) {
        const QRect tile = strip->tileRect(index);
        const int left = strip->horizontalScrollBar()->value();
        // QRect::right() is the last pixel inside the rectangle, so a tile whose right edge equals
        // the left edge of the view still shows one column.
        return tile.right() >= left && tile.left() < left + strip->viewport()->width();
    };
    ASSERT_EQ(strip->tiles().size(), 20u);
    const std::vector<int> shown = madeIndices();
    ASSERT_FALSE(shown.empty());
    EXPECT_LT(shown.size(), 6u) << "300 points show a few tiles";
    for (int index = 0; index < 20; ++index)
        EXPECT_EQ(std::ranges::count(shown, index) == 1, isInView(index)) << index;
    EXPECT_TRUE(strip->tiles()[0]->view().isSelected);
    // As right() is inclusive, one more is taken off to get the gap. The places are laid out for
    // all twenty hits, so the scroll range is right before the tiles exist.
    for (int index = 0; index + 1 < 20; ++index)
        EXPECT_EQ(strip->tileRect(index + 1).left() - strip->tileRect(index).right() - 1, TileStrip::tileSpacing) << "laid out alike, made or not";

    world.row->setSelectedIndex(12);
    ASSERT_EQ(strip->scrollAnimation()->state(), QAbstractAnimation::Running);
    TileView* target = strip->tiles()[12];
    ASSERT_NE(target, nullptr) << "made before the scroll gets there";
    EXPECT_TRUE(target->view().isSelected);
    EXPECT_EQ(target->objectName(), u"search.result.12");
    // A tile's widget is larger than its place by the overhang on all four sides, so the margins
    // come off before the two are compared.
    EXPECT_EQ(target->geometry().marginsRemoved(QMargins(TileImage::overhang, TileImage::overhang, TileImage::overhang, TileImage::overhang)),
        strip->tileRect(12));
    strip->scrollAnimation()->stop();

    // Scrolled by hand to the end: the last tiles are made, later ones over earlier ones.
    strip->horizontalScrollBar()->setValue(strip->horizontalScrollBar()->maximum());
    ASSERT_NE(strip->tiles()[19], nullptr);
    const QObjectList& stacked = strip->content()->children();
    // Qt paints children in the order of this list, so a later entry lies on top where the
    // overhangs of tiles overlap.
    EXPECT_LT(stacked.indexOf(strip->tiles()[12]), stacked.indexOf(strip->tiles()[19]));
    EXPECT_EQ(strip->tiles()[19]->view().item.title, u"App19");
    EXPECT_FALSE(strip->tiles()[19]->view().isSelected);

    // A new list of other hits starts from its first one, with only the tiles in view made.
    std::vector<SearchResult> others;
    for (int index = 0; index < 20; ++index)
        others.push_back(hit(QStringLiteral("Other%1").arg(index)));
    world.row->setResults(others, 0);
    EXPECT_EQ(strip->horizontalScrollBar()->value(), 0);
    // None of the old hits is in the new list, so their tiles go and the same few places as at the
    // start are filled again.
    EXPECT_EQ(madeIndices(), shown);
    EXPECT_EQ(strip->tiles()[0]->view().item.title, u"Other0");
    EXPECT_EQ(world.row->tiles().size(), 20u);
    EXPECT_EQ(madeIndices().size(), 20u) << "asking for every tile makes them";
}

// A hit's icon is a file of the icon theme, which the main thread never reads: the tile shows its
// place until the icon has been read, keeps it while the hits change, and a tile made once it is
// known shows it from the start.
TEST(SearchResultsRow, TilesShowTheIconsTheirEntriesNameReadOffTheMainThread)
{
    const QTemporaryDir folder;
    const QString icons = folder.filePath(QStringLiteral("icons"));
    test::writeIconTheme(icons, QStringLiteral("Fancy"), {}, {{QStringLiteral("apps"), QStringLiteral("editor"), Qt::red}});
    QtExecutor executor;
    // The counters are atomic because the reading function runs on other threads than the test.
    // They and the executor are declared before the reader, so they are destroyed after it and
    // outlast its use of them.
    std::atomic<int> readsOnMain = 0;
    std::atomic<int> readsOfTheIcon = 0;
    ThemeIconReader reader(executor, {{icons}, QStringLiteral("Fancy"), {}, {}}, [&](const QString& path) -> std::optional<QByteArray> {
        // The application object lives on the main thread, so its thread is the one to compare
        // with.
        if (QThread::currentThread() == QCoreApplication::instance()->thread())
            ++readsOnMain;
        // Any other path the reader asks for is left out, so the count stands for this one icon.
        if (path.endsWith(QStringLiteral("/editor.png")))
            ++readsOfTheIcon;
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? std::optional(file.readAll()) : std::nullopt;
    });
    TileLoaders loaders;
    // The rows get a plain pointer to the reader, so it has to outlive them; they are declared
    // later and go first.
    loaders.themeIcons = &reader;
    const auto editor = [](bool isRunning) {
        SearchResult result = hit(QStringLiteral("Editor"), {}, isRunning);
        result.app.iconName = QStringLiteral("editor");
        return result;
    };
    // Gives an invalid colour while the tile has no icon, which equals no real colour, so the
    // comparisons fail cleanly and do not follow an empty optional.
    const auto centre = [](const TileView* tile) {
        const auto& icon = tile->view().item.iconImage;
        return icon ? icon->pixelColor(icon->width() / 2, icon->height() / 2) : QColor();
    };
    const auto makeRow = [&](std::vector<SearchResult> results) {
        return std::make_unique<SearchResultsRow>(std::move(results), 0, 1.0, false, [](const SearchResult&) {}, 1.0, false, Localization(), loaders);
    };

    auto row = makeRow({editor(false), hit(QStringLiteral("Maps"))});
    TileView* tile = row->tiles()[0];
    EXPECT_FALSE(tile->view().item.iconImage) << "the icon is not read while the tile is made";
    // Runs the event loop until the icon arrives, for ten seconds at most. The test runs on the
    // main thread and would otherwise give the result no chance to be delivered.
    ASSERT_TRUE(test::spinUntil([&] { return tile->view().item.iconImage.has_value(); }, 10s));
    EXPECT_EQ(centre(tile), QColor(Qt::red));
    EXPECT_EQ(readsOnMain.load(), 0);
    EXPECT_EQ(readsOfTheIcon.load(), 1);

    // The application started meanwhile: its tile is made again from the index, its icon stays.
    row->setResults({hit(QStringLiteral("Maps")), editor(true)}, 0);
    // The tile moved from first to second and its application is now running, yet it is the same
    // widget and has its icon without another wait.
    ASSERT_EQ(row->tiles()[1], tile);
    EXPECT_EQ(centre(tile), QColor(Qt::red));

    // A second row on the same reader. Its tile has the icon before the event loop runs again, and
    // the count below stays at 1, so the picture comes from what the reader already holds.
    auto later = makeRow({editor(false)});
    EXPECT_EQ(centre(later->tiles()[0]), QColor(Qt::red)) << "an icon read once shows from the start";
    EXPECT_EQ(readsOfTheIcon.load(), 1);
    EXPECT_EQ(readsOnMain.load(), 0);
}
