/*
 * Builds the items, tiles and clipboard entries the gallery draws, from literals written here. The
 * item builders fill a RowItem with an id, a title and an image or a symbol name, and tile() wraps
 * an item into a view with its style, scale and selection. Window and clipboard tiles go through
 * tile() too, then attach the window or the entry the view stands for. Only fileItem() touches the
 * disk, in a temporary folder of its own.
 */
#include "Fixtures.h"

#include "providers/clipboard/ClipboardProvider.h"
#include "providers/files/FileIcon.h"
#include "rowviews/ViewMetrics.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPainter>
#include <QPainterPath>
#include <QTemporaryDir>

namespace lumenfly::gallery::fixtures {

namespace {

WallTime noon()
{
    // A fixed instant instead of the clock, so the capture time of an entry is the same in every
    // run.
    return WallTime(std::chrono::seconds(1'800'000'000));
}

std::shared_ptr<ClipboardEntry> entry(ClipboardEntry::Kind kind, const ClipboardEntry::Payload& payload)
{
    return std::make_shared<ClipboardEntry>(kind, QStringLiteral("org.example.Editor"), payload, noon());
}

// A record the store could hold but the kinds do not decode.
std::shared_ptr<ClipboardEntry> rawEntry(const QString& kindRaw, std::optional<QString> text, std::optional<QByteArray> paths)
{
    // Filled field by field, not through the constructor that takes a kind and a payload, so
    // kindRaw can be a string outside Kind and filePathsJSON can hold bytes that are no JSON.
    auto made = std::make_shared<ClipboardEntry>();
    made->id = QUuid::createUuid();
    made->capturedAt = noon();
    made->kindRaw = kindRaw;
    made->textPayload = std::move(text);
    made->filePathsJSON = std::move(paths);
    return made;
}

} // namespace

RowItemView tile(RowItem item, RowItemView::Style style, TileSize size, Preferences::PanelSize panel, bool isSelected)
{
    RowItemView view;
    view.item = std::move(item);
    view.style = style;
    // The panel size becomes a scale first, and the row's tile size is then applied to that.
    view.scale = ViewMetrics::tileScale(size, ViewMetrics::panelTileScale(panel));
    view.isSelected = isSelected;
    return view;
}

RowItem applicationItem(bool isRunning)
{
    RowItem item;
    item.id = QStringLiteral("app-org.example.Editor");
    item.title = QStringLiteral("Editor");
    item.iconImage = appIcon(QColor(0x34, 0x7a, 0xf0), QLatin1Char('E'));
    item.isRunning = isRunning;
    return item;
}

RowItem fileItem(const QString& name)
{
    // Real files: a folder is told by what it is, not by its name.
    static const QTemporaryDir folder;
    // The folder is static, so the files stay in place until the process ends, and asking for the
    // same name twice uses the same path.
    const QString path = folder.filePath(name);
    if (name.endsWith(u'/')) {
        QDir().mkpath(path);
    } else {
        QFile file(path);
        // Opening for writing is enough to create an empty file; it closes at the end of this
        // block, before the icon is looked up.
        file.open(QIODevice::WriteOnly);
    }
    RowItem item;
    item.id = QStringLiteral("file-") + name;
    // Without this, "Music/" would have an empty title: QFileInfo::fileName() returns nothing for
    // a path that ends in a slash. The id above keeps the slash.
    const QString cleanPath = QDir::cleanPath(path);
    item.title = QFileInfo(cleanPath).fileName();
    item.iconImage = fileIcon(cleanPath);
    if (!item.iconImage)
        item.iconName = QStringLiteral("doc");
    return item;
}

RowItem symbolItem()
{
    RowItem item;
    item.id = QStringLiteral("folder-/home/me/Projects");
    item.title = QStringLiteral("Projects");
    item.iconName = QStringLiteral("folder");
    return item;
}

RowItem tintedSymbolItem()
{
    RowItem item;
    item.id = QStringLiteral("plugin-garden");
    item.title = QStringLiteral("Garden");
    item.iconName = QStringLiteral("leaf");
    item.tintColorHex = QStringLiteral("#FF9500");
    return item;
}

RowItem missingSymbolItem()
{
    RowItem item;
    item.id = QStringLiteral("plugin-unknown");
    item.title = QStringLiteral("No such symbol");
    item.iconName = QStringLiteral("no.such.symbol");
    return item;
}

RowItem longTitleItem()
{
    RowItem item;
    item.id = QStringLiteral("doc-/home/me/Quarterly report.pdf");
    item.title = QStringLiteral("Quarterly report for the northern region, final version.pdf");
    item.iconName = QStringLiteral("doc.text");
    return item;
}

RowItem pluginItem()
{
    RowItem item;
    item.id = QStringLiteral("plugin-status");
    item.title = QStringLiteral("Status");
    // An argument of nullopt leaves that property of the line unset.
    const auto line = [](QString text, std::optional<QString> icon, std::optional<QString> color, std::optional<QString> font,
                          std::optional<double> fontSize) {
        RowItemTitleLine made;
        made.text = std::move(text);
        made.iconName = std::move(icon);
        made.tintColorHex = std::move(color);
        made.fontName = std::move(font);
        made.fontSize = fontSize;
        return made;
    };
    // Each line sets a different mix of icon, colour, font and size. The last is there to be cut
    // off: its text would show up in the picture if a tile drew more than three.
    item.titleLines = {
        line(QStringLiteral("CPU 42 %"), QStringLiteral("bolt"), QStringLiteral("#34C759"), std::nullopt, 12.0),
        line(QStringLiteral("Disk almost full"), QStringLiteral("exclamationmark.triangle.fill"), QStringLiteral("#FF3B30"), std::nullopt, std::nullopt),
        line(QStringLiteral("build #1287 ok"), std::nullopt, QStringLiteral("#007AFF"), QStringLiteral("Monospace"), 10.0),
        line(QStringLiteral("a fourth line is never shown"), std::nullopt, std::nullopt, std::nullopt, std::nullopt),
    };
    return item;
}

RowItem searchHitItem()
{
    RowItem item;
    item.id = QStringLiteral("app-org.example.Calendar");
    item.title = QStringLiteral("Calendar");
    item.iconImage = appIcon(QColor(0xe5, 0x3e, 0x3e), QLatin1Char('C'));
    return item;
}

std::vector<int> searchHighlights()
{
    // Zero-based positions in "Calendar": 0, 1 and 4 are C, a and n, as a search for "can" would
    // match. They must change together with the title in searchHitItem().
    return {0, 1, 4};
}

RowItemView windowTile(TileSize size, Preferences::PanelSize panel, bool isSelected, bool isRunning)
{
    RowItem item;
    // The id carries the pid 4242 and the window number 17, which the preview source and the
    // WindowInfo below repeat; keep them the same.
    item.id = QStringLiteral("win-4242-17");
    item.title = QStringLiteral("Notes — Meeting on Friday");
    item.subtitle = QStringLiteral("Editor");
    item.iconImage = appIcon(QColor(0x34, 0x7a, 0xf0), QLatin1Char('E'));
    item.preview = PreviewSource::window(17);
    item.isRunning = isRunning;
    RowItemView view = tile(std::move(item), RowItemView::Style::window, size, panel, isSelected);
    WindowInfo window;
    window.id = 17;
    window.pid = 4242;
    window.title = QStringLiteral("Notes — Meeting on Friday");
    view.window = window;
    return view;
}

std::vector<NamedEntry> clipboardEntries()
{
    const QString manyLines = QStringLiteral(
        "Shopping list\n- oat milk\n- bread\n- apples, the green ones\n- coffee beans\n- rice\n- tomatoes\n- basil\n"
        "- olive oil\n- parmesan\n- eggs");
    QStringList five;
    for (const char* name : {"IMG_2041.jpg", "IMG_2042.jpg", "Budget 2027.ods", "notes.md", "archive.tar.gz"})
        five.append(QStringLiteral("/home/me/Desktop/") + QString::fromUtf8(name));
    // The payload's type follows the kind: a string for text and rich text, PNG bytes for the
    // image, a list of paths for files. The last two skip that pairing: one has a known kind with
    // an unreadable list, the other an unknown kind with a readable text.
    return {
        {QStringLiteral("text, many lines"), entry(ClipboardEntry::Kind::text, manyLines)},
        {QStringLiteral("rich text"), entry(ClipboardEntry::Kind::rtf, QStringLiteral("Dear Ann, the draft is attached. Kind regards, Ben"))},
        {QStringLiteral("image"), entry(ClipboardEntry::Kind::image, pngOf(windowPicture(QSize(640, 400))))},
        {QStringLiteral("one file"), entry(ClipboardEntry::Kind::files, QStringList {QStringLiteral("/home/me/Documents/Plan.pdf")})},
        {QStringLiteral("five files"), entry(ClipboardEntry::Kind::files, five)},
        {QStringLiteral("undecodable files"), rawEntry(QStringLiteral("files"), std::nullopt, QByteArray("{not a list"))},
        {QStringLiteral("unknown kind"), rawEntry(QStringLiteral("com.example.color"), QStringLiteral("#FFAA00"), std::nullopt)},
    };
}

RowItemView clipboardTile(const std::shared_ptr<ClipboardEntry>& entry, TileSize size, Preferences::PanelSize panel, bool isSelected)
{
    RowItemView view = tile(ClipboardProvider::makeItem(*entry), RowItemView::Style::clipboard, size, panel, isSelected);
    // The view shares ownership, so the entry lives as long as the tile; it must not be null, as
    // makeItem() above dereferences it.
    view.clipboardEntry = entry;
    return view;
}

} // namespace lumenfly::gallery::fixtures
