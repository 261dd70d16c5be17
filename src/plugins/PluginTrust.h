#pragma once

#include "model/PluginAllowlist.h"

#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <optional>

namespace lumenfly {

// Each byte of a digest as two lowercase hex digits; callers join them into one key.
QStringList hexByteStrings(QByteArrayView digest);
// The 64 lowercase hex characters of the SHA-256 of `bytes`.
QString sha256Text(QByteArrayView bytes);
// The digest text of a file's whole contents; absent when it cannot be read.
std::optional<QString> fileDigestText(const QString& path);

// A plugins row runs a file made in the panel (by its path, symbolic links resolved), or
// contents the user approved, or an unedited example.
bool isPluginTrusted(const PluginAllowlist& allowlist, const QString& resolvedPath, const QString& digest);
// Widget pages get plugins by content only.
bool isContentTrusted(const PluginAllowlist& allowlist, const QString& digest);

} // namespace lumenfly
