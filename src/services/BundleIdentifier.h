#pragma once

#include <QString>

#include <optional>

namespace lumenfly {

// The "CFBundleIdentifier" of an application bundle's Info.plist ("Contents", else
// "WrappedBundle"); absent when the file is missing or unreadable or names none.
std::optional<QString> bundleIdentifier(const QString& bundlePath);

} // namespace lumenfly
