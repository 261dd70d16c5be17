/*
 * Draws tiles, rows, menus and popovers from made-up data, and lists the functions that do so in
 * subjects(). The tile sheets pass fixtures through tileWidget(), several of them once for each
 * entry of tileStates, which also gives the column headings. Views are made without a parent and
 * belong to the sheet once addRow() has taken them; menus and popovers go in as pictures through
 * snapshotOf(). Callbacks are empty, since the views are only looked at. What a living view still
 * refers to after its function returns has to be static or captured by value.
 */
#include "Subjects.h"

#include "Fixtures.h"
#include "PreviewWorld.h"
#include "Sheet.h"

#include "model/Menu.h"
#include "model/RowProvider.h"
#include "model/TabRowType.h"
#include "plugins/PluginTiles.h"
#include "rowviews/GlassStyles.h"
#include "rowviews/PreviewPopoverWidget.h"
#include "rowviews/RowItemActions.h"
#include "rowviews/RowMenu.h"
#include "rowviews/SearchResultsRow.h"
#include "rowviews/TabRowView.h"
#include "rowviews/TabRowHeader.h"
#include "rowviews/TabSymbolPicker.h"
#include "rowviews/TileView.h"
#include "rowviews/ViewMetrics.h"
#include "runtime/ManualExecutor.h"
#include "ui/MenuPresenter.h"
#if LUMENFLY_WEB_WIDGETS
#include "widgets/WidgetHost.h"
#include "widgets/WidgetHosts.h"
#include "widgets/WidgetPluginBridge.h"
#include "widgets/WidgetWeb.h"
#endif

#include <QAction>
#include <QLabel>
#include <QLinearGradient>
#include <QMenu>
#include <QPainter>
#include <QTemporaryDir>

namespace lumenfly::gallery {

namespace {

using Style = RowItemView::Style;
using PanelSize = Preferences::PanelSize;

// The order of the row groups in sizeSheet() and of the first three columns in clipboardCards(),
// whose headings are written out by hand to match.
constexpr TileSize tileSizes[] = {TileSize::small, TileSize::medium, TileSize::large};
// Repeated for each tile size in sizeSheet(), so one more entry here adds three rows to each of
// its sheets.
constexpr PanelSize panelSizes[] = {PanelSize::compact, PanelSize::small, PanelSize::medium, PanelSize::large, PanelSize::fullWidth};

struct TileState {
    const char* name;
    bool isSelected;
    bool isRunning;
};
// Headings and cells are both made by walking this table, so a column's name and its tiles cannot
// drift apart. A new entry widens every sheet that uses stateHeadings().
constexpr TileState tileStates[] = {
    {"plain", false, false},
    {"selected", true, false},
    {"running", false, true},
    {"selected, running", true, true},
};

QStringList stateHeadings()
{
    QStringList headings;
    for (const TileState& state : tileStates)
        headings.append(QString::fromLatin1(state.name));
    return headings;
}

QString panelName(PanelSize size)
{
    return rawValue(size);
}

// The loaders are left empty, so a captured picture or file thumbnail is put in by hand. Without
// one the tile keeps the look it has before a picture arrives. The widget has no parent yet; the
// caller passes it to addRow().
TileView* tileWidget(RowItemView view, const Localization& localization, std::optional<QImage> thumbnail = std::nullopt)
{
    auto* made = new TileView(std::move(view), TileLoaders {}, localization);
    if (thumbnail)
        made->tileImage().setThumbnail(std::move(thumbnail));
    return made;
}

// The same tile in every size, panel size and state: `make` draws it for one of them.
std::unique_ptr<Sheet> sizeSheet(const QString& title, const std::function<TileView*(TileSize, PanelSize, const TileState&)>& make)
{
    auto sheet = std::make_unique<Sheet>(title);
    sheet->setColumns(stateHeadings());
    for (const TileSize size : tileSizes) {
        // Three tile sizes by five panel sizes give fifteen rows, and with four states sixty tiles
        // on one sheet.
        for (const PanelSize panel : panelSizes) {
            std::vector<QWidget*> cells;
            for (const TileState& state : tileStates)
                cells.push_back(make(size, panel, state));
            // The panel's scale is worked out first and fed into the tile's, so the label shows
            // the combined factor for this row.
            const qreal scale = ViewMetrics::tileScale(size, ViewMetrics::panelTileScale(panel));
            // The first arg() call fills %1 and %2 together and leaves %3, which the second call
            // then fills with the number.
            sheet->addRow(QStringLiteral("%1 tile, %2 panel\nscale %3").arg(rawValue(size), panelName(panel)).arg(scale), cells);
        }
    }
    return sheet;
}

std::unique_ptr<Sheet> iconTiles(const Localization& localization)
{
    // Capturing by reference is enough, because sizeSheet() makes its calls before it returns and
    // does not keep the function.
    return sizeSheet(QStringLiteral("Icon tiles"), [&](TileSize size, PanelSize panel, const TileState& state) {
        return tileWidget(fixtures::tile(fixtures::applicationItem(state.isRunning), Style::icon, size, panel, state.isSelected),
            localization);
    });
}

std::unique_ptr<Sheet> windowTiles(const Localization& localization)
{
    // Painted once for the whole sheet. QImage shares its pixels between copies, so handing it to
    // sixty tiles costs little.
    const QImage picture = fixtures::windowPicture(QSize(640, 400));
    return sizeSheet(QStringLiteral("Window cards"), [&](TileSize size, PanelSize panel, const TileState& state) {
        return tileWidget(fixtures::windowTile(size, panel, state.isSelected, state.isRunning), localization, picture);
    });
}

std::unique_ptr<Sheet> clipboardTiles(const Localization& localization)
{
    // The list must not be empty, as front() needs an entry. The shared pointer is copied, which
    // keeps the entry alive apart from the list.
    const auto entry = fixtures::clipboardEntries().front().entry;
    return sizeSheet(QStringLiteral("Clipboard cards"), [&](TileSize size, PanelSize panel, const TileState& state) {
        RowItemView view = fixtures::clipboardTile(entry, size, panel, state.isSelected);
        // clipboardTile() is not told about running, so the flag is set on the finished view.
        view.item.isRunning = state.isRunning;
        return tileWidget(std::move(view), localization);
    });
}

// What a tile may hold, each at the medium size on a medium panel.
std::unique_ptr<Sheet> tileFixtures(const Localization& localization)
{
    // The view is a function because a fresh one is needed for each state, while the thumbnail is
    // the same across the row.
    struct Fixture {
        const char* name;
        std::function<RowItemView(bool isSelected, bool isRunning)> view;
        std::optional<QImage> thumbnail;
    };
    // Turns a function that makes an item into one that makes a view for a given state. It takes a
    // plain function pointer, so a lambda passed to it must capture nothing; that is why the
    // plugin entry below makes a Localization of its own instead of using the parameter.
    const auto icon = [](RowItem (*item)()) {
        return [item](bool isSelected, bool isRunning) {
            // Made anew on each call, so the running flag of one cell does not carry over to the
            // next.
            RowItem made = item();
            made.isRunning = isRunning;
            return fixtures::tile(std::move(made), Style::icon, TileSize::medium, PanelSize::medium, isSelected);
        };
    };
    const Fixture fixtureList[] = {
        {"icon image made in code", [](bool isSelected, bool isRunning) {
             return fixtures::tile(fixtures::applicationItem(isRunning), Style::icon, TileSize::medium, PanelSize::medium, isSelected);
         }, std::nullopt},
        {"symbol", icon(&fixtures::symbolItem), std::nullopt},
        {"symbol tinted orange", icon(&fixtures::tintedSymbolItem), std::nullopt},
        {"symbol the set lacks", icon(&fixtures::missingSymbolItem), std::nullopt},
        {"long title", icon(&fixtures::longTitleItem), std::nullopt},
        {"plugin title lines", icon(&fixtures::pluginItem), std::nullopt},
        {"plugin others can change", icon([] {
             PluginState state;
             // The problem is set by hand on the state instead of being found on a real file.
             state.refusal = PluginFileProblem::fileWritableByOthers;
             return PluginTiles::tileItem(QStringLiteral("/home/me/Plugins/weather.10m.sh"), state, Localization());
         }), std::nullopt},
        {"search hit, C a n emphasised", [](bool isSelected, bool isRunning) {
             RowItem item = fixtures::searchHitItem();
             item.isRunning = isRunning;
             RowItemView view = fixtures::tile(std::move(item), Style::icon, TileSize::medium, PanelSize::medium, isSelected);
             // Highlights belong to the view and not to the item, so icon() cannot serve this
             // entry.
             view.titleHighlights = fixtures::searchHighlights();
             return view;
         }, std::nullopt},
        {"window card, no capture yet", [](bool isSelected, bool isRunning) {
             // The same view as the captured card below; only the thumbnail makes the difference
             // between the two rows.
             return fixtures::windowTile(TileSize::medium, PanelSize::medium, isSelected, isRunning);
         }, std::nullopt},
        {"window card, captured", [](bool isSelected, bool isRunning) {
             return fixtures::windowTile(TileSize::medium, PanelSize::medium, isSelected, isRunning);
         }, fixtures::windowPicture(QSize(640, 400))},
    };
    auto sheet = std::make_unique<Sheet>(QStringLiteral("Tile contents (medium tile, medium panel)"));
    sheet->setColumns(stateHeadings());
    for (const Fixture& fixture : fixtureList) {
        std::vector<QWidget*> cells;
        // The fixture's thumbnail is passed as an optional, so tileWidget() leaves the tile alone
        // where it is nullopt.
        for (const TileState& state : tileStates)
            cells.push_back(tileWidget(fixture.view(state.isSelected, state.isRunning), localization, fixture.thumbnail));
        sheet->addRow(QString::fromUtf8(fixture.name), cells);
    }
    return sheet;
}

// Files and folders as the machine's icon theme draws their types, and a picture by its thumbnail.
std::unique_ptr<Sheet> fileTiles(const Localization& localization)
{
    // Unlike in the sheet above, a file name is enough here: the items differ in nothing else, and
    // the loop builds the view itself.
    struct Fixture {
        const char* name;
        const char* file;
        std::optional<QImage> thumbnail;
    };
    // The name carries the type, by its ending or, for the folder, by the slash at its end.
    // Holiday.jpg is there twice, once without and once with a thumbnail, so the two looks can be
    // compared.
    const Fixture fixtureList[] = {
        {"folder", "Projects/", std::nullopt},
        {"text", "notes.txt", std::nullopt},
        {"PDF", "Plan.pdf", std::nullopt},
        {"spreadsheet", "Budget.ods", std::nullopt},
        {"archive", "backup.tar.gz", std::nullopt},
        {"shell script", "build.sh", std::nullopt},
        {"sound", "song.mp3", std::nullopt},
        {"picture, its type", "Holiday.jpg", std::nullopt},
        {"picture, its thumbnail", "Holiday.jpg", fixtures::windowPicture(QSize(400, 300))},
        {"unknown type", "data.xyz123", std::nullopt},
    };
    auto sheet = std::make_unique<Sheet>(QStringLiteral("File tiles (medium tile, medium panel)"));
    sheet->setColumns(stateHeadings());
    for (const Fixture& fixture : fixtureList) {
        std::vector<QWidget*> cells;
        for (const TileState& state : tileStates) {
            // A new item for each cell, since the running flag is written into it.
            RowItem item = fixtures::fileItem(QString::fromLatin1(fixture.file));
            item.isRunning = state.isRunning;
            cells.push_back(tileWidget(fixtures::tile(std::move(item), Style::icon, TileSize::medium, PanelSize::medium, state.isSelected),
                localization, fixture.thumbnail));
        }
        sheet->addRow(QString::fromUtf8(fixture.name), cells);
    }
    return sheet;
}

// One row for each fixture entry. The first three cells follow tileSizes and the fourth is added
// by hand, so the headings have to change together with both.
std::unique_ptr<Sheet> clipboardCards(const Localization& localization)
{
    auto sheet = std::make_unique<Sheet>(QStringLiteral("Clipboard cards by kind"));
    sheet->setColumns({QStringLiteral("small"), QStringLiteral("medium"), QStringLiteral("large"), QStringLiteral("medium, selected")});
    for (const auto& [name, entry] : fixtures::clipboardEntries()) {
        std::vector<QWidget*> cells;
        for (const TileSize size : tileSizes)
            cells.push_back(tileWidget(fixtures::clipboardTile(entry, size), localization));
        // The panel size has to be spelled out here only because the selected flag comes after it.
        cells.push_back(tileWidget(fixtures::clipboardTile(entry, TileSize::medium, PanelSize::medium, true), localization));
        sheet->addRow(name, cells);
    }
    return sheet;
}

// A row's background over a striped desktop, so what is see-through shows.
class SurfaceSwatch final : public QWidget {
public:
    // The row itself is 220 by 64, and the swatch adds room for the shadow. The sums are rounded
    // up so the shadow is not cut off: margins of 20.4 across would add 21 pixels.
    SurfaceSwatch(GlassStyles::RowSurface surface, bool isTranslucent) : surface(surface), isTranslucent(isTranslucent)
    {
        const QMarginsF margins = GlassStyles::RowSurface::shadowMargins();
        setFixedSize(QSize(220, 64) + QSize(int(std::ceil(margins.left() + margins.right())), int(std::ceil(margins.top() + margins.bottom()))));
    }

protected:
    // Paints from back to front: the striped desktop, the panel's frost if there is any, the row's
    // background, its text, and last what lies over the content. Changing the order would hide one
    // layer under another.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QLinearGradient desktop(0, 0, width(), height());
        desktop.setColorAt(0, QColor(0x3f, 0x6f, 0xd8));
        desktop.setColorAt(0.5, QColor(0xe0, 0x7a, 0x5f));
        desktop.setColorAt(1, QColor(0x5a, 0xb8, 0x8a));
        painter.fillRect(rect(), desktop);
        painter.setPen(QPen(QColor(255, 255, 255, 90), 3));
        // The stripes lean to the right by the height of the swatch, so they have to start that
        // far outside its left edge to fill the corner. In a swatch 80 high the first runs from
        // (-80, 80) to (0, 0).
        for (int x = -height(); x < width(); x += 14)
            painter.drawLine(x, height(), x + height(), 0);
        // Takes the shadow's room off again, which leaves the row at its 220 by 64, give or take
        // the rounding.
        const QRectF row = QRectF(rect()).marginsRemoved(GlassStyles::RowSurface::shadowMargins());
        // The frost covers the whole swatch, margins included, because the panel reaches beyond
        // the row. A floating row skips it and stands directly on the desktop.
        if (!surface.floating) {
            // In the panel a row sits on the panel's own frost.
            GlassStyles::paintUltraThinMaterial(painter, GlassStyles::rowShape(QRectF(rect())), palette(), isTranslucent);
        }
        surface.paintBehind(painter, row, palette(), isTranslucent);
        painter.setPen(palette().color(QPalette::WindowText));
        // Drawn between paintBehind() and paintOver(), where a row's content would be, so the
        // picture also shows what the upper layer does to text.
        painter.drawText(row.adjusted(12, 0, -12, 0), Qt::AlignVCenter | Qt::AlignLeft, rawValue(surface.tint));
        surface.paintOver(painter, row, palette());
    }

private:
    GlassStyles::RowSurface surface;
    bool isTranslucent;
};

std::unique_ptr<Sheet> rowSurfaces(const Localization&)
{
    struct Variant {
        const char* name;
        bool floating;
        bool isTranslucent;
    };
    // The four combinations of floating and translucent, one for each column.
    constexpr Variant variants[] = {
        {"in panel, translucent", false, true},
        {"in panel, opaque", false, false},
        {"floating, translucent", true, true},
        {"floating, opaque", true, false},
    };
    auto sheet = std::make_unique<Sheet>(QStringLiteral("Row surfaces by tint"));
    QStringList headings;
    for (const Variant& variant : variants)
        headings.append(QString::fromLatin1(variant.name));
    sheet->setColumns(headings);
    // Walks the table of tints itself, so a tint added there gets a row here without further
    // change.
    for (const auto& [tint, name] : rawValueTable<RowTint>) {
        std::vector<QWidget*> cells;
        for (const Variant& variant : variants)
            cells.push_back(new SurfaceSwatch(GlassStyles::RowSurface {tint, variant.floating}, variant.isTranslucent));
        sheet->addRow(QString::fromLatin1(name), cells);
    }
    return sheet;
}

// Sets the callbacks to functions that do nothing, so a caller only changes what is special about
// its header. onAdd is left unset on purpose for the caller to decide.
TabRowHeader::Fields headerFields(TabRowType type, int rowIndex)
{
    TabRowHeader::Fields fields;
    fields.displayNameKey = localizationKey(type);
    fields.rowIndex = rowIndex;
    fields.currentType = type;
    fields.onChangeType = [](TabRowType) {};
    fields.onChangeTileSize = [](TileSize) {};
    fields.onChangeTint = [](RowTint) {};
    fields.onRowMenuAction = [](const RowMenuAction&) {};
    fields.onDelete = [] {};
    fields.onReorderChanged = [](QPointF, qreal) {};
    fields.onReorderEnded = [] {};
    return fields;
}

std::unique_ptr<Sheet> rowHeaders(const Localization& localization)
{
    auto sheet = std::make_unique<Sheet>(QStringLiteral("Row headers"));
    TabRowHeader::Fields named = headerFields(TabRowType::folder, 1);
    named.nameOverride = QStringLiteral("Work files");
    named.tint = RowTint::blue;
    TabRowHeader::Fields custom = headerFields(TabRowType::customItems, 2);
    // The one header with an add callback; the other two keep it unset, and the callback here does
    // nothing when called.
    custom.onAdd = [] {};
    const std::pair<const char*, TabRowHeader::Fields> headers[] = {
        {"plain row (applications)", headerFields(TabRowType::applications, 0)},
        {"named row (folder)", named},
        {"hand-picked items row", custom},
    };
    for (const auto& [name, fields] : headers) {
        auto* header = new TabRowHeader(fields, localization);
        // One width for the three headers, so they differ only in content.
        header->setFixedWidth(520);
        sheet->addRow(QString::fromLatin1(name), {header});
    }
    return sheet;
}

// The world can be a local here, unlike the executors of the row sheets: each popover is turned
// into a picture and destroyed before the world goes, and the sheet keeps only the pictures.
std::unique_ptr<Sheet> previewPopover(const Localization& localization)
{
    PreviewWorld world;
    // Makes an item previewed by its file. The path is part of the id, so different files give
    // different ids.
    const auto file = [](const char* path) {
        RowItem item;
        item.id = QStringLiteral("doc-") + QString::fromUtf8(path);
        item.title = QUrl::fromLocalFile(QString::fromUtf8(path)).fileName();
        item.preview = PreviewSource::file(QUrl::fromLocalFile(QString::fromUtf8(path)));
        return item;
    };
    RowItem window;
    window.id = QStringLiteral("win-window");
    window.title = QStringLiteral("Notes — Meeting on Friday");
    // addWindow() makes the window and returns the number by which the preview service knows it.
    window.preview = PreviewSource::window(world.addWindow(window.title));
    RowItem lostWindow;
    lostWindow.id = QStringLiteral("win-gone");
    lostWindow.title = QStringLiteral("Budget.ods — a window that cannot be captured");
    // No addWindow() call stands behind this number, so there is no window of the world to capture
    // for it.
    lostWindow.preview = PreviewSource::window(9999);

    QStringList eight;
    // Counts from 1 to 8, giving eight paths for the state whose card cannot list them all.
    for (int index = 1; index <= 8; ++index)
        eight.append(QStringLiteral("/home/me/Pictures/holiday-%1.jpg").arg(index));
    const auto entries = fixtures::clipboardEntries();

    // The answer has two layers: no value means that nothing is answered before the picture, while
    // a value holds either the thumbnail or the error the load ends with.
    struct State {
        const char* name;
        RowItem item;
        // Answered after the popover appeared: the file's thumbnail, or its failure.
        std::optional<std::expected<QImage, QString>> fileAnswer;
    };
    // Filling this list also fills the world: clipboardItem() hands it the entries that lookup()
    // is asked for later. It therefore has to come before the first popover.
    const State states[] = {
        {"loading", file("/home/me/Documents/Loading.pdf"), std::nullopt},
        {"window picture", window, std::nullopt},
        {"file with caption", file("/home/me/Documents/Plan.pdf"), fixtures::windowPicture(QSize(480, 600))},
        {"file placeholder", file("/home/me/Documents/Broken.pdf"), std::unexpected(QStringLiteral("unreadable"))},
        {"clipboard text", world.clipboardItem(entries[0].entry), std::nullopt},
        {"clipboard files, more-line",
            world.clipboardItem(std::make_shared<ClipboardEntry>(ClipboardEntry::Kind::files, std::nullopt, eight, WallTime())),
            std::nullopt},
        {"no preview", lostWindow, std::nullopt},
    };

    auto sheet = std::make_unique<Sheet>(QStringLiteral("Preview popover"));
    for (const State& state : states) {
        // Each state gets a popover of its own, which lives until the end of the round and so
        // outlasts the load it started.
        PreviewPopoverWidget popover(state.item, world.previews, world.lookup(), localization);
        popover.show();
        settle();
        // Lets the load get as far as the held thumbnailer. answer() only reaches requests that
        // already wait there, so answering before this run would have no effect.
        world.run();
        if (state.fileAnswer) {
            // Used below without a null test, so a state with an answer must have a file preview.
            const auto* source = state.item.preview->asFile();
            world.thumbnailer.answer(source->url, *state.fileAnswer);
            // A second run carries the answer from the thumbnailer through the service to the
            // popover.
            world.run();
        }
        settle();
        sheet->addRow(QString::fromLatin1(state.name), {snapshotOf(popover)});
        // The loading picture was taken; its load ends now, so nothing waits forever.
        if (const auto* source = state.item.preview->asFile(); source && !state.fileAnswer) {
            // Reached by file states without an answer, which is "loading" alone. The failure
            // comes after the snapshot, so it cannot show in the picture, and the run lets the
            // load finish while the popover still exists.
            world.thumbnailer.answer(source->url, std::unexpected(QStringLiteral("gallery done")));
            world.run();
        }
    }
    return sheet;
}

std::unique_ptr<Sheet> symbolPicker(const Localization& localization)
{
    auto sheet = std::make_unique<Sheet>(QStringLiteral("Tab symbol picker"));
    // The two pickers differ only in the symbol passed as selected; choosing one calls a function
    // that does nothing.
    sheet->addRow(QStringLiteral("none selected"), {new TabSymbolPicker(std::nullopt, [](const auto&) {}, localization)});
    sheet->addRow(QStringLiteral("\"folder\" selected"), {new TabSymbolPicker(QStringLiteral("folder"), [](const auto&) {}, localization)});
    return sheet;
}

// A menu as it opens on screen, then each of its submenus next to it.
void addMenu(Sheet& sheet, const QString& name, const Menu& menu)
{
    // Holds the built menu until the last snapshot is taken, since the submenus are reached
    // through its actions.
    const auto shown = MenuPresenter::build(menu);
    std::vector<QWidget*> cells {snapshotOf(*shown)};
    for (QAction* action : shown->actions()) {
        // Entries without a submenu give null and are passed over. Only the first level is
        // followed; a menu inside a submenu gets no cell.
        if (QMenu* submenu = action->menu())
            cells.push_back(snapshotOf(*submenu));
    }
    sheet.addRow(name, cells);
}

std::unique_ptr<Sheet> shelfRowMenu(const Localization& localization)
{
    RowMenu::Choices choices;
    // Type, size and tint describe the row the menu is opened on, so the menu can reflect the
    // present choice.
    choices.currentType = TabRowType::shelf;
    choices.tileSize = TileSize::medium;
    choices.tint = RowTint::green;
    // The single command particular to this kind of row; the rest of the menu comes from the other
    // choices.
    choices.rowMenuActions = {RowMenuAction::Kind::clearShelf};
    choices.onChangeType = [](TabRowType) {};
    choices.onChangeTileSize = [](TileSize) {};
    choices.onChangeTint = [](RowTint) {};
    choices.onApplyTintToAll = [] {};
    choices.onRowMenuAction = [](const RowMenuAction&) {};
    choices.onDeleteRequested = [] {};
    auto sheet = std::make_unique<Sheet>(QStringLiteral("Row menu of a shelf row"));
    // RowMenu::make() only describes the menu; addMenu() builds the real one and takes the
    // pictures.
    addMenu(*sheet, QStringLiteral("shelf row"), RowMenu::make(choices, localization));
    return sheet;
}

// Offers what the clipboard row offers for a tile, without a clipboard history behind it.
class ClipboardCommands final : public RowProvider {
public:
    TabRowType id() const override { return TabRowType::clipboard; }
    // Has nothing to list, because the menu is made for an item that the caller passes in.
    void refresh() override {}
    // The same two commands whatever the item, so the menu does not depend on the state of a
    // history.
    std::vector<RowAction> itemActions(const RowItem&) const override { return {RowAction::togglePin, RowAction::removeFromList}; }
};

std::unique_ptr<Sheet> clipboardItemMenu(const Localization& localization)
{
    const auto provider = std::make_shared<ClipboardCommands>();
    const auto entry = fixtures::clipboardEntries().front().entry;
    auto sheet = std::make_unique<Sheet>(QStringLiteral("Item menu of a clipboard tile"));
    // Only the item is taken from the tile view; its size and selection play no part in the menu.
    addMenu(*sheet, QStringLiteral("clipboard tile"), RowItemActions::itemMenu(provider, fixtures::clipboardTile(entry).item, localization));
    return sheet;
}

// A row of fixed tiles for one kind, as its provider would list them.
class FixtureProvider final : public RowProvider {
public:
    // Keeps the tiles but does not list them yet: the provider has no items until refresh() has
    // run.
    FixtureProvider(TabRowType kind, std::vector<RowItem> tiles) : kind(kind), tiles(std::move(tiles)) {}
    TabRowType id() const override { return kind; }
    // Publishes the stored tiles, so tabRows() calls it before it gives the provider to a view.
    void refresh() override { setItems(tiles); }

private:
    TabRowType kind;
    std::vector<RowItem> tiles;
};

// Takes the item by value, so the original keeps its id and title. It lets one fixture appear
// twice in a row under different ids, which matters because selection goes by id.
RowItem named(RowItem item, const char* id, const QString& title)
{
    item.id = QString::fromUtf8(id);
    item.title = title;
    return item;
}

RowItem application(const char* id, const QString& title, QColor color, bool isRunning = false)
{
    RowItem item = named(fixtures::applicationItem(isRunning), id, title);
    // The icon shows the first letter of the title, "E" for "Editor", so the title must not be
    // empty.
    item.iconImage = fixtures::appIcon(color, title.front());
    return item;
}

// Every kind of row with a few tiles, the first tile selected in the first row, and one empty row.
std::unique_ptr<Sheet> tabRows(const Localization& localization)
{
    const auto entries = fixtures::clipboardEntries();
    std::vector<RowItem> clipboardItems;
    for (const auto& named : entries) {
        // Takes the first five entries, or fewer if the fixtures have no more.
        if (clipboardItems.size() < 5)
            clipboardItems.push_back(fixtures::clipboardTile(named.entry).item);
    }
    // Holds its own copy of the entries, because the views keep this function after tabRows() has
    // returned. An id that belongs to none of them gives null.
    const auto lookup = [entries](const QUuid& id) -> std::shared_ptr<const ClipboardEntry> {
        for (const auto& named : entries) {
            if (named.entry->id == id)
                return named.entry;
        }
        return nullptr;
    };
    // Used for two tiles: once as it is, and once through named() with an id and title of its own.
    RowItem window = fixtures::windowTile().item;
    struct Row {
        TabRowType kind;
        std::optional<QString> name;
        RowTint tint;
        std::vector<RowItem> items;
    };
    // The order counts: the first row is the one that gets a selection, and a row's position
    // becomes its index. The last two, launcher and shelf, have no tiles.
    const std::vector<Row> rows = {
        {TabRowType::applications, std::nullopt, RowTint::none,
            {application("app-1", QStringLiteral("Editor"), QColor(0x3b82f6), true), application("app-2", QStringLiteral("Calendar"), QColor(0xef4444), true),
                application("app-3", QStringLiteral("Mail"), QColor(0x10b981), true), application("app-4", QStringLiteral("Terminal"), QColor(0x374151), true)}},
        {TabRowType::windows, std::nullopt, RowTint::blue, {window, named(window, "win-2", QStringLiteral("Inbox — 3 unread"))}},
        {TabRowType::clipboard, std::nullopt, RowTint::none, clipboardItems},
        {TabRowType::recentItems, QStringLiteral("Documents"), RowTint::orange,
            {fixtures::fileItem(QStringLiteral("Plan.pdf")), fixtures::fileItem(QStringLiteral("Budget.ods")),
                fixtures::fileItem(QStringLiteral("Holiday.jpg"))}},
        {TabRowType::folder, std::nullopt, RowTint::none,
            {fixtures::fileItem(QStringLiteral("Projects/")), fixtures::fileItem(QStringLiteral("Quarterly report for the board.pdf"))}},
        {TabRowType::plugins, std::nullopt, RowTint::purple, {fixtures::pluginItem(), named(fixtures::pluginItem(), "plugin-2", QString())}},
        {TabRowType::launcher, std::nullopt, RowTint::green, {}},
        {TabRowType::shelf, std::nullopt, RowTint::gray, {}},
    };

    // The rows' waits (previews) need a clock; nothing here lets it run.
    static ManualExecutor executor;
    auto sheet = std::make_unique<Sheet>(QStringLiteral("Tab rows"));
    int index = 0;
    for (const Row& row : rows) {
        auto provider = std::make_shared<FixtureProvider>(row.kind, row.items);
        // Before the view is made, so it finds the tiles at once.
        provider->refresh();
        TabRowView::Inputs inputs;
        inputs.provider = provider;
        inputs.rowIndex = index;
        inputs.nameOverride = row.name;
        inputs.tint = row.tint;
        inputs.clipboardLookup = lookup;
        // The sheet keeps the view after this function returns, so the executor has to last longer
        // than a local would.
        inputs.executor = &executor;
        inputs.localization = localization;
        // Only row 0 gets a selection, here "app-1". The test for an empty list comes before
        // front(), which needs at least one item.
        const std::optional<QString> selected = index == 0 && !row.items.empty() ? std::optional(row.items.front().id) : std::nullopt;
        // The id is captured by value, since the view may ask for it long after this round of the
        // loop.
        inputs.panel.selectedItemID = [selected] { return selected; };
        auto* view = new TabRowView(std::move(inputs), false);
        view->setFixedWidth(720);
        sheet->addRow(rawValue(row.kind), {view});
        ++index;
    }
    return sheet;
}

#if LUMENFLY_WEB_WIDGETS
struct NoPluginBridge final : WidgetPluginBridge {
    // Finishes with an empty result whatever is asked, so no plugin is run for a picture.
    QCoro::Task<WidgetPluginResult> pluginOutput(QString) override { co_return WidgetPluginResult {}; }
};

// A widgets row whose hosts hold stored pictures; nothing here runs the main queue, so no page is
// made and the tiles show what the panel shows the moment it opens.
class WidgetsFixtureProvider final : public RowProvider, public WidgetHosts {
public:
    TabRowType id() const override { return TabRowType::widgets; }
    void refresh() override { setItems(tiles); }
    std::vector<RowAction> itemActions(const RowItem&) const override
    {
        return {RowAction::reloadWidget, RowAction::editWidget, RowAction::openInFinder, RowAction::removeWidget};
    }
    // Finds the host that carries the tile's id. Tiles and hosts are separate lists, tied together
    // by nothing but these ids; a tile without a host gets null.
    std::shared_ptr<WidgetHost> host(const QString& itemID) const override
    {
        for (const auto& each : hosts) {
            if (each->id() == itemID)
                return each;
        }
        return nullptr;
    }
    // The observer is dropped and never called, so the hosts have to be complete before a view is
    // made on this provider.
    Subscription observeHosts(std::function<void()>) override { return {}; }

    // Filled from outside by widgetRows(), and listed only by the refresh() that follows.
    std::vector<RowItem> tiles;
    std::vector<std::shared_ptr<WidgetHost>> hosts;
};

// Stored pictures of pages like the example widgets, at twice the medium face.
QImage worldClockPicture()
{
    // 440 by 276 pixels stand for a face of 220 by 138.
    QImage picture(440, 276, QImage::Format_ARGB32_Premultiplied);
    picture.fill(QColor(0x0f172a));
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    // Read together with the times by one index, so both lists need the same order and length.
    const QString cities[] = {QStringLiteral("Lisbon"), QStringLiteral("Tokyo"), QStringLiteral("New York")};
    const QString times[] = {QStringLiteral("10:42"), QStringLiteral("18:42"), QStringLiteral("05:42")};
    for (int index = 0; index < 3; ++index) {
        // The centres lie at x = 80, 220 and 360, which puts the second clock in the middle of the
        // 440 pixels. With a radius of 52 there are 36 pixels between neighbours.
        const QPointF centre(80 + index * 140, 120);
        painter.setPen(QPen(QColor(0x94a3b8), 4));
        painter.setBrush(QColor(0x1e293b));
        painter.drawEllipse(centre, 52, 52);
        painter.setPen(QPen(Qt::white, 6, Qt::SolidLine, Qt::RoundCap));
        // The hands depend on the index alone and are not worked out from the times below: this
        // one ends 18 to the left, straight up, then 18 to the right, and the orange one 12 below,
        // level with, then 12 above the centre.
        painter.drawLine(centre, centre + QPointF(18 * (index - 1), -30));
        painter.setPen(QPen(QColor(0xf97316), 4, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(centre, centre + QPointF(36, 12 * (1 - index)));
        QFont font = painter.font();
        // Set in pixels, so the text keeps its size in the stored picture whatever the screen's
        // resolution.
        font.setPixelSize(24);
        painter.setFont(font);
        painter.setPen(QColor(0xe2e8f0));
        // The box is as wide as the step between clocks, so neighbouring names meet but do not
        // overlap: the first spans 10 to 150, the next 150 to 290.
        painter.drawText(QRectF(centre.x() - 70, 190, 140, 30), Qt::AlignCenter, cities[index]);
        painter.setPen(QColor(0x94a3b8));
        painter.drawText(QRectF(centre.x() - 70, 222, 140, 30), Qt::AlignCenter, times[index]);
    }
    return picture;
}

QImage calendarWeekPicture()
{
    QImage picture(440, 276, QImage::Format_ARGB32_Premultiplied);
    picture.fill(QColor(0xfefce8));
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont font = painter.font();
    font.setPixelSize(22);
    painter.setFont(font);
    const QString days[] = {QStringLiteral("M"), QStringLiteral("T"), QStringLiteral("W"), QStringLiteral("T"), QStringLiteral("F"),
        QStringLiteral("S"), QStringLiteral("S")};
    for (int index = 0; index < 7; ++index) {
        // The cells begin at 20, 78 and so on up to 368, 50 wide with gaps of 8. The last ends at
        // 418, inside the 440 pixels.
        const QRectF cell(20 + index * 58, 40, 50, 190);
        // Always the fourth cell, the one numbered 17, so the picture does not change with the
        // real date.
        const bool isToday = index == 3;
        // The day's text sets a pen further down, so it has to be taken away again before the next
        // cell's shape is filled.
        painter.setPen(Qt::NoPen);
        painter.setBrush(isToday ? QColor(0xef4444) : QColor(0xfde68a));
        painter.drawRoundedRect(cell, 12, 12);
        painter.setPen(isToday ? Qt::white : QColor(0x78350f));
        painter.drawText(cell.adjusted(0, 10, 0, 0), Qt::AlignHCenter | Qt::AlignTop, days[index]);
        // The numbers run from 14 to 20.
        painter.drawText(cell.adjusted(0, 0, 0, -14), Qt::AlignHCenter | Qt::AlignBottom, QString::number(14 + index));
    }
    return picture;
}

// A widgets row per tile size: one widget with a picture of its clock page, one with its week,
// one never photographed, whose long name is shortened in the middle; the first tile selected.
std::unique_ptr<Sheet> widgetRows(const Localization& localization)
{
    // Executor, bridge, web and picture folder are static because the views and hosts still refer
    // to them after this function returns. The web is declared after the executor it takes, and
    // statics are destroyed in reverse order, so it goes first.
    static ManualExecutor executor;
    static NoPluginBridge bridge;
    static WidgetWeb web(executor);
    static QTemporaryDir pictures;
    auto sheet = std::make_unique<Sheet>(QStringLiteral("Widgets rows (stored pictures, before any page has loaded)"));
    int index = 0;
    for (const TileSize size : {TileSize::medium, TileSize::small}) {
        auto provider = std::make_shared<WidgetsFixtureProvider>();
        // A null image stands for the widget that has no stored picture.
        const std::pair<QString, QImage> widgets[] = {
            {QStringLiteral("world-clock"), worldClockPicture()},
            {QStringLiteral("calendar-week"), calendarWeekPicture()},
            {QStringLiteral("plugin-bars-with-a-rather-long-folder-name"), QImage()},
        };
        for (const auto& [name, picture] : widgets) {
            const QString folder = QStringLiteral("/home/user/Widgets/") + name;
            RowItem item;
            // Built from the folder, so it differs between widgets. The host below is given the
            // same id.
            item.id = QStringLiteral("widget-") + folder;
            item.title = name;
            item.userData = folder;
            provider->tiles.push_back(item);
            // The picture takes the way a stored one takes: it is saved where snapshotURL() says
            // and read back by loadSnapshot(). With a null image, or when saving fails, nothing is
            // loaded and the host is left without a picture.
            auto host = std::make_shared<WidgetHost>(item.id, name, folder, bridge, web);
            if (!picture.isNull() && picture.save(WidgetHost::snapshotURL(folder, pictures.path())))
                host->loadSnapshot(pictures.path());
            provider->hosts.push_back(std::move(host));
        }
        // Called once tiles and hosts are both complete, so the view finds a host for each tile it
        // lists.
        provider->refresh();
        TabRowView::Inputs inputs;
        inputs.provider = provider;
        inputs.rowIndex = index;
        inputs.tileSize = size;
        inputs.executor = &executor;
        inputs.localization = localization;
        // Copied out of the provider, so the function below owns the id it returns. The list has
        // three tiles here, so front() is valid.
        const QString selected = provider->tiles.front().id;
        inputs.panel.selectedItemID = [selected] { return std::optional(selected); };
        auto* view = new TabRowView(std::move(inputs), false);
        // The small tiles get a narrower row, 620 instead of 800.
        view->setFixedWidth(size == TileSize::medium ? 800 : 620);
        sheet->addRow(rawValue(size), {view});
        ++index;
    }
    return sheet;
}
#endif

std::unique_ptr<Sheet> searchRow(const Localization& localization)
{
    // Makes a result with a fixed score, so the order in the row is the order of the list below.
    // The numbers in `matched` are positions in the name.
    const auto hit = [](const char* name, const char* path, bool isRunning, std::vector<int> matched) {
        return SearchResult {IndexedApp {std::nullopt, QString::fromUtf8(name), QUrl::fromLocalFile(QString::fromUtf8(path)), isRunning},
            SearchMatch {1.0, std::move(matched)}};
    };
    // Positions count from 0: in "Calendar", 0, 1 and 4 are C, a and n; in "Calculator", 0, 1 and
    // 2 are C, a and l; in "Camera", 0 and 1 are C and a.
    const std::vector results {hit("Calendar", "/apps/calendar.desktop", true, {0, 1, 4}), hit("Calculator", "/apps/calculator.desktop", false, {0, 1, 2}),
        hit("Camera", "/apps/camera.desktop", false, {0, 1})};
    auto sheet = std::make_unique<Sheet>(QStringLiteral("Search results row"));
    // The same results twice, first as a row in the panel and then floating, so only the surface
    // differs.
    for (const bool isFloating : {false, true}) {
        auto* row = new SearchResultsRow(results, 0, 1.0, isFloating, [](const SearchResult&) {}, 1.0, false, localization);
        row->setFixedWidth(720);
        sheet->addRow(isFloating ? QStringLiteral("floating, first hit selected") : QStringLiteral("first hit selected"), {row});
    }
    // The index 0 is passed here too, although no hit stands behind it.
    auto* empty = new SearchResultsRow({}, 0, 1.0, false, [](const SearchResult&) {}, 1.0, false, localization);
    empty->setFixedWidth(720);
    sheet->addRow(QStringLiteral("no results"), {empty});
    return sheet;
}

} // namespace

// Names the functions without calling them, so listing the subjects draws nothing. The widgets
// sheet is listed under the same condition under which its function is compiled; the two have to
// change together.
std::vector<Subject> subjects()
{
    return {
        {QStringLiteral("tiles-icon"), true, iconTiles},
        {QStringLiteral("tiles-window"), true, windowTiles},
        {QStringLiteral("tiles-clipboard"), true, clipboardTiles},
        {QStringLiteral("tiles-contents"), true, tileFixtures},
        {QStringLiteral("tiles-files"), true, fileTiles},
        {QStringLiteral("clipboard-cards"), true, clipboardCards},
        {QStringLiteral("row-surfaces"), true, rowSurfaces},
        {QStringLiteral("row-headers"), true, rowHeaders},
        {QStringLiteral("tab-rows"), true, tabRows},
#if LUMENFLY_WEB_WIDGETS
        {QStringLiteral("widget-rows"), true, widgetRows},
#endif
        {QStringLiteral("search-row"), false, searchRow},
        {QStringLiteral("preview-popover"), true, previewPopover},
        {QStringLiteral("symbol-picker"), false, symbolPicker},
        {QStringLiteral("menu-shelf-row"), false, shelfRowMenu},
        {QStringLiteral("menu-clipboard-item"), false, clipboardItemMenu},
    };
}

} // namespace lumenfly::gallery
