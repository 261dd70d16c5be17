/*
 * Makes SHA-256 texts and looks them up to decide whether a plugin may run. The lookups compare
 * exact strings, so stored digests must have the same lowercase form that hexByteStrings produces.
 */
#include "plugins/PluginTrust.h"

#include "plugins/PluginExamples.h"
#include "runtime/RegularFile.h"

#include <QCryptographicHash>

namespace lumenfly {

QStringList hexByteStrings(QByteArrayView digest)
{
    QStringList bytes;
    bytes.reserve(digest.size());
    // char may be signed: without the cast, byte 0xff would widen to a negative int and print as
    // "ffffffff".
    for (const char byte : digest)
        bytes.append(QString::asprintf("%02x", static_cast<unsigned char>(byte)));
    return bytes;
}

QString sha256Text(QByteArrayView bytes)
{
    return hexByteStrings(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256)).join(QString());
}

std::optional<QString> fileDigestText(const QString& path)
{
    auto file = RegularFile::open(path);
    if (!file)
        return std::nullopt;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // A read that fails partway must not pass off the digest of a partial file as that of the
    // whole.
    if (!hash.addData(file->get()) || (*file)->error() != QFileDevice::NoError)
        return std::nullopt;
    return hexByteStrings(hash.result()).join(QString());
}

bool isPluginTrusted(const PluginAllowlist& allowlist, const QString& resolvedPath, const QString& digest)
{
    // A match by path ignores the digest, so such a file stays trusted after edits.
    return allowlist.userCreatedPaths.contains(resolvedPath) || isContentTrusted(allowlist, digest);
}

bool isContentTrusted(const PluginAllowlist& allowlist, const QString& digest)
{
    return allowlist.userApproved.contains(digest) || PluginExamples::trustedExampleHashes().contains(digest);
}

} // namespace lumenfly
