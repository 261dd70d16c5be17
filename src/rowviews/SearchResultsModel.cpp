#include "rowviews/SearchResultsModel.h"

#include "providers/ApplicationEntry.h"
#include "runtime/Observation.h"

#include <QDateTime>
#include <QFileInfo>
#include <QHash>

namespace lumenfly::SearchResultsModel {

namespace {

// Every keystroke brings new hits: an application's entry is read for its icon once, and again
// only when the entry changes, not at each key that shows it anew. A desktop without an icon
// theme finds no icon for any entry, so an entry that named none found is kept too, by its time:
// an entry being replaced is read again once it is written.
std::optional<QImage> entryIcon(const QUrl& url)
{
    assertOnMainThread();
    static QHash<QString, std::pair<QDateTime, std::optional<QImage>>> read;
    const QString path = url.path();
    const QDateTime modified = url.isLocalFile() ? QFileInfo(url.toLocalFile()).lastModified() : QDateTime();
    if (const auto found = read.constFind(path); found != read.constEnd() && found->first == modified)
        return found->second;
    auto icon = fileOrApplicationIcon(url);
    // An entry not there yet is looked for again at the next key.
    if (icon || modified.isValid())
        read.insert(path, {modified, icon});
    return icon;
}

} // namespace

QString tileID(const IndexedApp& app)
{
    return QStringLiteral("search-") + app.url.path();
}

RowItem tileItem(const IndexedApp& app)
{
    RowItem item;
    item.id = tileID(app);
    item.title = app.name;
    item.iconImage = entryIcon(app.url);
    item.isRunning = app.isRunning;
    return item;
}

std::optional<QString> scrollTarget(const std::vector<SearchResult>& results, int selectedIndex)
{
    if (selectedIndex < 0 || std::size_t(selectedIndex) >= results.size())
        return std::nullopt;
    return tileID(results[std::size_t(selectedIndex)].app);
}

} // namespace lumenfly::SearchResultsModel
