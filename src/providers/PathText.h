#pragma once

#include <QString>

namespace lumenfly {

// Path texts as a URL's components read them: trailing slashes do not count.

// The last component; "/" for the root.
QString lastPathComponent(const QString& path);
// The path without its last component; "/" for a component at the root, and for the root.
QString parentFolder(const QString& path);
// Only the last extension goes; a leading dot starts a name rather than an extension, and a
// trailing one is no extension.
QString withoutExtension(const QString& name);

} // namespace lumenfly
