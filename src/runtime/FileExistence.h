#pragma once

#include <QString>

#include <optional>

namespace lumenfly {

// Whether something may be at `path`. Only lstat's ENOENT says no: a dangling symlink, a link
// loop or any other error says yes, so a file we could not look at is never taken for one we
// may create or report as missing.
bool mayExist(const QString& path);

// Makes the folder and every missing one above it with the default modes; the system's reason
// when it cannot.
std::optional<QString> makeFolder(const QString& folder);

} // namespace lumenfly
