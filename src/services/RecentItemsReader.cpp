#include "services/RecentItemsReader.h"

#include "platform/Bookmark.h"
#include "runtime/AppLog.h"
#include "runtime/Paths.h"
#include "runtime/RegularFile.h"
#include "services/KeyedArchive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace lumenfly {
namespace {

QString defaultDirectory(const Paths& paths)
{
    return QDir(paths.homeFolder()).filePath(QStringLiteral("Library/Application Support/com.apple.sharedfilelist"));
}

} // namespace

RecentItemsReader::RecentItemsReader(const Paths& paths, std::optional<QString> directory)
    : directory(directory ? *directory : defaultDirectory(paths))
    , hasDirectory(QFileInfo(this->directory).isDir())
{
}

std::optional<QByteArray> RecentItemsReader::urlsForList(const QString& listName) const
{
    if (!hasDirectory)
        return std::nullopt;
    for (const QString& extension : {QStringLiteral("sfl4"), QStringLiteral("sfl3")}) {
        const QString path = QDir(directory).filePath(listName + u'.' + extension);
        if (!QFileInfo::exists(path))
            continue;
        auto file = RegularFile::open(path);
        if (!file) {
            AppLog::persistence().error("Не удалось прочитать %s.%s: %{public}s", {listName, extension, file.error()});
            return std::nullopt;
        }
        QByteArray bytes = (*file)->readAll();
        if ((*file)->error() != QFileDevice::NoError) {
            AppLog::persistence().error("Не удалось прочитать %s.%s: %{public}s", {listName, extension, (*file)->errorString()});
            return std::nullopt;
        }
        return bytes;
    }
    return std::nullopt;
}

QList<QUrl> RecentItemsReader::decodeList(QByteArrayView bytes)
{
    const auto root = KeyedArchive::decodeRoot(bytes);
    const ArchiveValue* items = root ? root->find(u"items") : nullptr;
    const ArchiveArray* list = items ? items->array() : nullptr;
    if (!list)
        return {};
    for (const ArchiveValue& item : *list) {
        if (!item.dictionary())
            return {};
    }

    QList<QUrl> urls;
    for (const ArchiveValue& item : *list) {
        const ArchiveValue* bookmark = item.find(u"Bookmark");
        if (!bookmark || !bookmark->data())
            continue;
        // Our bookmarks resolve without asking the user or mounting anything.
        const auto resolved = resolveBookmark(*bookmark->data());
        if (!resolved || !QFileInfo::exists(resolved->url.toLocalFile()))
            continue;
        urls.append(resolved->url);
    }
    return urls;
}

} // namespace lumenfly
