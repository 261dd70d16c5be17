#include "services/XbelRecentItems.h"

#include "platform/DesktopApplications.h"
#include "runtime/Paths.h"
#include "runtime/RegularFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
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
    // Only for applications.
    QString exec;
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
                contents.documents.push_back({href, later(timeOf(attributes, QLatin1StringView("modified")), timeOf(attributes, QLatin1StringView("visited"))), {}});
        } else if (reader.namespaceUri() == bookmarkNamespace && reader.name() == u"application") {
            const QString name = attributes.value(QLatin1StringView("name")).toString();
            if (!name.isEmpty())
                contents.applications.push_back({name, timeOf(attributes, QLatin1StringView("modified")),
                    attributes.value(QLatin1StringView("exec")).toString()});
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

// The first word of a command line, without quotes and without its folder. The list quotes the
// whole command in single quotes ("'gedit %u'"); desktop entries quote a word in double quotes.
QString programOf(QString command)
{
    command = command.trimmed();
    if (command.size() >= 2 && command.startsWith(u'\'') && command.endsWith(u'\''))
        command = command.mid(1, command.size() - 2).trimmed();
    QString word;
    if (command.startsWith(u'"')) {
        const qsizetype end = command.indexOf(u'"', 1);
        word = command.mid(1, end < 0 ? -1 : end - 1);
    } else {
        word = command.section(QRegularExpression(QStringLiteral("\\s+")), 0, 0);
    }
    return QFileInfo(word).fileName();
}

QByteArray contentsOf(const QString& path)
{
    auto file = RegularFile::open(path);
    return file ? (*file)->readAll() : QByteArray();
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
    QStringList names;
    for (const Application& application : decodeApplicationCommands(xbel))
        names.append(application.name);
    return names;
}

std::vector<XbelRecentItems::Application> XbelRecentItems::decodeApplicationCommands(QByteArrayView xbel)
{
    auto applications = readContents(xbel).applications;
    sortByLastUse(applications);
    std::vector<Application> result;
    QSet<QString> seen;
    for (const Entry& application : applications) {
        if (!seen.contains(application.name)) {
            seen.insert(application.name);
            result.push_back({application.name, application.exec});
        }
    }
    return result;
}

QList<QUrl> XbelRecentItems::applicationURLs(const DesktopApplications& desktop, const QString& languageCode) const
{
    const auto recent = decodeApplicationCommands(contentsOf(file));
    if (recent.empty())
        return {};
    std::vector<DesktopApplications::Application> candidates;
    for (auto& application : desktop.all(languageCode)) {
        if (application.entry.type == u"Application" && !application.entry.hidden)
            candidates.push_back(std::move(application));
    }
    QList<QUrl> urls;
    QSet<QString> seen;
    for (const Application& application : recent) {
        const QString program = programOf(application.exec);
        auto match = std::ranges::find_if(candidates, [&](const DesktopApplications::Application& candidate) {
            return !program.isEmpty() && programOf(candidate.entry.exec) == program;
        });
        if (match == candidates.end()) {
            match = std::ranges::find_if(candidates,
                [&](const DesktopApplications::Application& candidate) { return candidate.entry.name == application.name; });
        }
        if (match == candidates.end() || seen.contains(match->path))
            continue;
        seen.insert(match->path);
        urls.append(QUrl::fromLocalFile(match->path));
    }
    return urls;
}

} // namespace lumenfly
