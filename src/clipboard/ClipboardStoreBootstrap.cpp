#include "clipboard/ClipboardStoreBootstrap.h"

#include "clipboard/ClipboardStore.h"
#include "runtime/AppLog.h"

#include <QDir>
#include <QFile>

namespace lumenfly {

ClipboardStoreBootstrap::ClipboardStoreBootstrap(Paths paths)
    : ClipboardStoreBootstrap(paths, [paths] { return ClipboardStore::makeModelContainer(paths); }, ClipboardStore::makeInMemoryModelContainer)
{
}

ClipboardStoreBootstrap::ClipboardStoreBootstrap(Paths paths, Opener makeModelContainer, Opener makeInMemoryModelContainer)
    : paths(std::move(paths))
    , makeModelContainer(std::move(makeModelContainer))
    , makeInMemoryModelContainer(std::move(makeInMemoryModelContainer))
{
}

std::shared_ptr<ModelContext> ClipboardStoreBootstrap::bootstrapModelContainer()
{
    if (auto container = probeContainer())
        return container;
    AppLog::coordinator().error("Store failed health check; deleting and rebuilding");
    moveStoreFilesAside();
    if (auto container = probeContainer())
        return container;
    AppLog::coordinator().error("Recovery failed; falling back to in-memory store");
    auto inMemory = makeInMemoryModelContainer();
    if (!inMemory)
        qFatal("SwiftData bootstrap fatally failed");
    return *inMemory;
}

std::shared_ptr<ModelContext> ClipboardStoreBootstrap::probeContainer()
{
    auto container = makeModelContainer();
    std::expected<void, StoreError> probed;
    if (container) {
        if (auto fetched = (*container)->fetch({.defersLargePayloads = true}); !fetched)
            probed = std::unexpected(fetched.error());
    } else {
        probed = std::unexpected(container.error());
    }
    if (!probed) {
        AppLog::coordinator().error("Container probe failed: %s", {probed.error().localizedDescription});
        return nullptr;
    }
    return *container;
}

void ClipboardStoreBootstrap::moveStoreFilesAside()
{
    const QDir folder(paths.applicationSupportFolder());
    const QString store = ClipboardStore::storeFileName;
    const QStringList names {store, store + QStringLiteral("-wal"), store + QStringLiteral("-shm")};
    // Without a store to put in its place, the older copy is the only one left: keep it.
    if (!QFile::exists(folder.filePath(store)))
        return;
    // The older copy goes as a whole, so the files kept aside always belong together.
    for (const QString& name : names)
        QFile::remove(folder.filePath(name + QStringLiteral(".damaged")));
    for (const QString& name : names) {
        const QString from = folder.filePath(name);
        const QString to = from + QStringLiteral(".damaged");
        if (!QFile::exists(from))
            continue;
        if (QFile::rename(from, to))
            AppLog::coordinator().error("Damaged store file moved to %s", {to});
        else
            AppLog::coordinator().error("Damaged store file could not be moved aside: %s", {from});
    }
}

} // namespace lumenfly
