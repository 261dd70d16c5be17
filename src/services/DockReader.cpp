#include "services/DockReader.h"

#include "platform/PinnedApplications.h"
#include "platform/UserDefaults.h"

namespace lumenfly {

namespace {

// Like the platform's own last path component: a folder's trailing slash does not count, so an
// application bundle is named by its folder, extension included.
QString lastPathComponent(const QUrl& url)
{
    const QString path = url.path();
    if (path.isEmpty())
        return {};
    qsizetype end = path.size();
    while (end > 0 && path[end - 1] == u'/')
        --end;
    if (end == 0)
        return QStringLiteral("/");
    const qsizetype start = path.lastIndexOf(u'/', end - 1) + 1;
    return path.sliced(start, end - start);
}

} // namespace

UserDefaults& DockReader::dockSuite(UserDefaultsSuites& suites)
{
    if (auto* dock = suites.suite(domain))
        return *dock;
    return suites.standard();
}

DockReader::DockReader(UserDefaults& suite, QString notificationName)
    : suite(&suite)
    , changeNotification(std::move(notificationName))
{
}

DockReader::DockReader(const PinnedApplications& pinned, DesktopApplications applications, Localization localization)
    : pinned(&pinned)
    , applications(std::move(applications))
    , localization(std::move(localization))
{
}

std::vector<DockEntry> DockReader::entries(const QString& key) const
{
    if (pinned)
        return key == persistentApps ? pinnedEntries() : std::vector<DockEntry> {};
    const auto value = suite->object(key);
    const auto* tiles = value ? value->array() : nullptr;
    if (!tiles)
        return {};

    // A list with anything but records in it is not one the Dock wrote: trust none of it.
    std::vector<const PValue::Dictionary*> records;
    records.reserve(tiles->size());
    for (const auto& tile : *tiles) {
        const auto* record = tile.dictionary();
        if (!record)
            return {};
        records.push_back(record);
    }

    std::vector<DockEntry> result;
    for (const auto* record : records) {
        if (auto entry = parseEntry(*record))
            result.push_back(std::move(*entry));
    }
    return result;
}

std::vector<DockEntry> DockReader::pinnedEntries() const
{
    const QString languageCode = localization.languageCode();
    std::vector<DockEntry> result;
    for (const QString& id : pinned->desktopFileIds()) {
        const auto application = applications->find(id, languageCode);
        // A hidden entry is one the user deleted.
        if (!application || application->entry.hidden)
            continue;
        QString label = application->entry.name;
        if (label.isEmpty())
            label = id.chopped(static_cast<qsizetype>(std::char_traits<char>::length(".desktop")));
        result.push_back({std::move(label), QUrl::fromLocalFile(application->path)});
    }
    return result;
}

std::optional<DockEntry> DockReader::parseEntry(const PValue::Dictionary& record)
{
    const auto tileData = record.find(QStringLiteral("tile-data"));
    if (tileData == record.end() || !tileData->second.dictionary())
        return std::nullopt;
    const PValue& tile = tileData->second;

    const PValue& file = tile["file-data"];
    if (!file.dictionary())
        return std::nullopt;

    const auto text = file["_CFURLString"].toString();
    if (!text)
        return std::nullopt;
    // Strict, so text with spaces or broken escapes is refused rather than repaired.
    QUrl url(*text, QUrl::StrictMode);
    if (!url.isValid() || url.isEmpty())
        return std::nullopt;

    auto label = tile["file-label"].toString();
    if (!label)
        label = lastPathComponent(url);
    return DockEntry {std::move(*label), std::move(url)};
}

} // namespace lumenfly
