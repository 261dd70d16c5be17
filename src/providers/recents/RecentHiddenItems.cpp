/*
 * Filters the system list by a stored map from path to position and updates that map as items
 * move. Both visibleURLs and hide read the stored map again before working on it, so objects that
 * share a key build on each other's changes instead of overwriting them.
 */
#include "providers/recents/RecentHiddenItems.h"

#include "platform/UserDefaults.h"
#include "runtime/Observation.h"

#include <QSet>

namespace lumenfly {

namespace {

RecentHiddenItems::Entries storedEntries(const UserDefaults& defaults, const QString& key)
{
    const auto value = defaults.object(key);
    const auto* stored = value ? value->dictionary() : nullptr;
    if (!stored)
        return {};
    RecentHiddenItems::Entries entries;
    for (const auto& [path, position] : *stored) {
        const auto index = position.toInt();
        if (!index)
            return {};
        entries.emplace(path, *index);
    }
    return entries;
}

} // namespace

// The entries are read through the storageKey member because the parameter has been moved from.
// This relies on storageKey being declared before hidden.
RecentHiddenItems::RecentHiddenItems(QString key, UserDefaults& defaults)
    : defaults(&defaults)
    , storageKey(std::move(key))
    , hidden(storedEntries(defaults, storageKey))
{
}

QList<QUrl> RecentHiddenItems::visibleURLs(const QList<QUrl>& urls)
{
    assertOnMainThread();
    // Another row of the kind may have hidden something since.
    hidden = storedEntries(*defaults, storageKey);
    if (hidden.empty())
        return urls;
    bool isChanged = false;
    QSet<QString> seen;
    for (qsizetype index = 0; index < urls.size(); ++index) {
        const QString path = urls[index].path();
        // Only an item's first place in the list counts, as when it was hidden.
        if (seen.contains(path))
            continue;
        seen.insert(path);
        const auto entry = hidden.find(path);
        if (entry == hidden.end() || entry->second == index)
            continue;
        // An item hidden at 3 and now found at 5 stays hidden with 5 recorded. If it is later
        // found at 4, it has moved up, so its entry goes and it shows again. Entries for paths
        // missing from the list are left as they are.
        if (index < entry->second)
            hidden.erase(entry);
        else
            entry->second = index;
        isChanged = true;
    }
    if (isChanged)
        save();

    QList<QUrl> visible;
    visible.reserve(urls.size());
    for (const QUrl& url : urls) {
        if (!hidden.contains(url.path()))
            visible.append(url);
    }
    return visible;
}

void RecentHiddenItems::hide(const QUrl& url, const QList<QUrl>& urls)
{
    assertOnMainThread();
    hidden = storedEntries(*defaults, storageKey);
    const QString path = url.path();
    // At 0 nothing can be further up, so the item stays hidden until it has first been seen lower
    // down.
    qsizetype position = 0;
    for (qsizetype index = 0; index < urls.size(); ++index) {
        if (urls[index].path() == path) {
            position = index;
            break;
        }
    }
    hidden[path] = position;
    save();
}

void RecentHiddenItems::save()
{
    PValue::Dictionary stored;
    for (const auto& [path, position] : hidden)
        stored.emplace(path, PValue(static_cast<long long>(position)));
    defaults->set(storageKey, PValue(std::move(stored)));
}

} // namespace lumenfly
