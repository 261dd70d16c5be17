#pragma once

#include "clipboard/ModelContext.h"
#include "runtime/Paths.h"

#include <functional>

namespace lumenfly {

// Opens the clipboard history at launch: the store on disk when it can be read; else, after
// moving the damaged files aside, a new one; else a store in memory for this run.
class ClipboardStoreBootstrap {
public:
    using Opener = std::function<std::expected<std::shared_ptr<ModelContext>, StoreError>()>;

    explicit ClipboardStoreBootstrap(Paths paths);
    ClipboardStoreBootstrap(Paths paths, Opener makeModelContainer, Opener makeInMemoryModelContainer);

    // Always a store; stops the process when not even one in memory can be made.
    std::shared_ptr<ModelContext> bootstrapModelContainer();
    // A store on disk that answered a fetch of every entry, or nothing.
    std::shared_ptr<ModelContext> probeContainer();
    // Renames the store and its "-wal" and "-shm" files with ".damaged" appended, replacing an
    // older damaged copy, so the history can still be rescued by hand.
    void moveStoreFilesAside();

private:
    Paths paths;
    Opener makeModelContainer;
    Opener makeInMemoryModelContainer;
};

} // namespace lumenfly
