#include "services/XbelRecentItems.h"

#include "runtime/Paths.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QXmlStreamReader>

#include <algorithm>
#include <vector>

namespace lumenfly {
namespace {

const QString bookmarkNamespace = QStringLiteral("http://www.freedesktop.org/standards/desktop-bookmarks");

struct Entry {
    QString name;
    QDateTime lastUse;
};

struct Contents {
    std::vector<Entry> documents;
    std::vector<Entry> applications;
};

QDateTime timeOf(const QXmlStreamAttributes& attributes, QLatin1StringView name)
{
    return QDateTime::fromString(attributes.value(name).toString(), Qt::ISODateWithMs);
}

QDateTime later(const QDateTime& first, const QDateTime& second)
{
    if (!first.isValid())
        return second;
    if (!second.isValid())
        return first;
    return std::max(first, second);
}

// Bookmarks and applications in the order the file lists them. The reader stops at the first
// damage; what came before it stays.
Contents readContents(QByteArrayView xbel)
{
    Contents contents;
    QXmlStreamReader reader(xbel.toByteArray());
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QXmlStreamAttributes attributes = reader.attributes();
        if (reader.namespaceUri().isEmpty() && reader.name() == u"bookmark") {
            const QString href = attributes.value(QLatin1StringView("href")).toString();
            if (href.startsWith(u"file://"))
                contents.documents.push_back({href, later(timeOf(attributes, QLatin1StringView("modified")), timeOf(attributes, QLatin1StringView("visited")))});
        } else if (reader.namespaceUri() == bookmarkNamespace && reader.name() == u"application") {
            const QString name = attributes.value(QLatin1StringView("name")).toString();
            if (!name.isEmpty())
                contents.applications.push_back({name, timeOf(attributes, QLatin1StringView("modified"))});
        }
    }
    return contents;
}

// Newest first; entries without a readable time go last, in the file's order.
void sortByLastUse(std::vector<Entry>& entries)
{
    std::ranges::stable_sort(entries, [](const Entry& first, const Entry& second) {
        if (first.lastUse.isValid() != second.lastUse.isValid())
            return first.lastUse.isValid();
        return first.lastUse > second.lastUse;
    });
}

QByteArray contentsOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

XbelRecentItems::XbelRecentItems(const Paths& paths)
    : file(QDir(paths.dataFolder()).filePath(QStringLiteral("recently-used.xbel")))
{
}

QList<QUrl> XbelRecentItems::documents() const
{
    QList<QUrl> existing;
    for (const QUrl& url : decodeDocuments(contentsOf(file))) {
        if (QFileInfo::exists(url.toLocalFile()))
            existing.append(url);
    }
    return existing;
}

QStringList XbelRecentItems::applications() const
{
    return decodeApplications(contentsOf(file));
}

QList<QUrl> XbelRecentItems::decodeDocuments(QByteArrayView xbel)
{
    auto documents = readContents(xbel).documents;
    sortByLastUse(documents);
    QList<QUrl> urls;
    for (const Entry& document : documents) {
        const QUrl url(document.name, QUrl::StrictMode);
        if (url.isValid() && url.isLocalFile())
            urls.append(url);
    }
    return urls;
}

QStringList XbelRecentItems::decodeApplications(QByteArrayView xbel)
{
    auto applications = readContents(xbel).applications;
    sortByLastUse(applications);
    QStringList names;
    QSet<QString> seen;
    for (const Entry& application : applications) {
        if (!seen.contains(application.name)) {
            seen.insert(application.name);
            names.append(application.name);
        }
    }
    return names;
}

} // namespace lumenfly
