/*
 * Turns each URL handed over by RecentItemsProvider into a tile for a document, provided it is a
 * local file that exists at that moment. Listing, hiding and opening are left to the base class.
 */
#include "providers/recents/RecentDocsProvider.h"

#include "providers/ApplicationEntry.h"
#include "providers/PathText.h"
#include "providers/files/FileIcon.h"

#include <QFileInfo>

namespace lumenfly {

RecentDocsProvider::RecentDocsProvider(URLSource urlSource, WorkspaceClient& workspace, UserDefaults& standardDefaults)
    : RecentDocsProvider(std::move(urlSource), workspace, RecentHiddenItems(RecentHiddenItems::documentsKey, standardDefaults))
{
}

RecentDocsProvider::RecentDocsProvider(URLSource urlSource, WorkspaceClient& workspace, RecentHiddenItems hidden)
    : RecentItemsProvider(std::move(urlSource), workspace, std::move(hidden))
{
}

std::optional<RowItem> RecentDocsProvider::makeItem(const QUrl& url) const
{
    if (!url.isLocalFile())
        return std::nullopt;
    const QString localPath = url.toLocalFile();
    if (!QFileInfo::exists(localPath))
        return std::nullopt;
    // The file checks and the icon need the local path, while the id uses the URL's path, the same
    // form by which RecentHiddenItems records a removed item.
    const QString path = url.path();
    RowItem item;
    item.id = QStringLiteral("doc-") + path;
    item.title = lastPathComponent(path);
    item.subtitle = parentFolder(path);
    item.iconImage = fileIcon(localPath);
    item.preview = PreviewSource::file(url);
    item.removable = true;
    item.userData = url.toString(QUrl::FullyEncoded);
    return item;
}

} // namespace lumenfly
