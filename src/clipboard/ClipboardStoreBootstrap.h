#pragma once

#include "clipboard/ModelContext.h"
#include "runtime/Paths.h"

#include <functional>

namespace lumenfly {

// Opens the clipboard history at launch: the store on disk when it can be read and written. A
// store that cannot be, for a reason that is not damage (a lock, a read-only file, a full disk, a
// newer schema, a special file), is left exactly as it is, and the history lives in memory,
// starting with what the store let us read. Only proven damage moves the store aside, with its
// "-wal" and "-shm", and a new one starts; no copy is ever deleted.
class ClipboardStoreBootstrap {
public:
    using Opener = std::function<std::expected<std::shared_ptr<ModelContext>, StoreError>()>;

    explicit ClipboardStoreBootstrap(Paths paths);
    ClipboardStoreBootstrap(Paths paths, Opener makeModelContainer, Opener makeInMemoryModelContainer);

    // Always a store; stops the process when not even one in memory can be made.
    std::shared_ptr<ModelContext> bootstrapModelContainer();
    // A writable store on disk that answered a fetch of every entry, or why there is none.
    std::expected<std::shared_ptr<ModelContext>, StoreError> probeContainer();
    // Whether the failure proves the store damaged: SQLite finds no database there, or the
    // store fails its integrity check.
    bool isProvenDamage(const StoreError& error) const;
    // Renames the store to "<store>.damaged-<UTC time>" and its "-wal" and "-shm" to that name
    // with the same suffixes, so SQLite opens the copy with its journal. Earlier copies stay.
    void moveStoreFilesAside();

private:
    QString storePath() const;

    Paths paths;
    Opener makeModelContainer;
    Opener makeInMemoryModelContainer;
};

} // namespace lumenfly
