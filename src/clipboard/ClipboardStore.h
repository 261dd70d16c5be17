#pragma once

#include "clipboard/ModelContext.h"
#include "runtime/Paths.h"

#include <expected>
#include <memory>
#include <source_location>

namespace lumenfly {

// Where the clipboard history lives and how it is opened and saved.
namespace ClipboardStore {

inline const QString storeFileName = QStringLiteral("Database.store");

// "Database.store" in the application support folder, which is created when missing.
std::expected<QString, StoreError> databaseStoreURL(const Paths& paths);
// The store on disk beside its "-wal" and "-shm" files.
std::expected<std::shared_ptr<ModelContext>, StoreError> makeModelContainer(const Paths& paths);
std::expected<std::shared_ptr<ModelContext>, StoreError> makeInMemoryModelContainer();

// Saves the context; a failure is logged with the caller's place and answered.
std::expected<void, StoreError> saveModelContext(ModelContext& context, std::source_location caller = std::source_location::current());

} // namespace ClipboardStore

} // namespace lumenfly
