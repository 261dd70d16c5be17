/*
 * Builds a clipboard record from one payload and reads its stored forms back. The payload's type
 * decides which field is filled, and the hash covers the kind and content but not the id or
 * capture time, so equal content of one kind hashes alike.
 */
#include "providers/ClipboardEntry.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>

namespace lumenfly {

ClipboardEntry::ClipboardEntry(Kind kind, std::optional<QString> sourceBundleID, const Payload& payload, WallTime capturedAt)
    : id(QUuid::createUuid())
    , capturedAt(capturedAt)
    , sourceBundleID(std::move(sourceBundleID))
    , kindRaw(rawValue(kind))
{
    // Kept beside the JSON because the hash is taken over the paths themselves.
    std::optional<QStringList> paths;
    if (const auto* text = std::get_if<QString>(&payload)) {
        textPayload = *text;
    } else if (const auto* png = std::get_if<QByteArray>(&payload)) {
        imagePayload = *png;
    } else {
        paths = std::get<QStringList>(payload);
        filePathsJSON = QJsonDocument(QJsonArray::fromStringList(*paths)).toJson(QJsonDocument::Compact);
    }
    payloadHash = computePayloadHash(kind, textPayload, imagePayload, paths);
}

ClipboardEntry::Kind ClipboardEntry::kind() const
{
    // A stored kind that is not recognised reads as text.
    return fromRawValue<Kind>(kindRaw).value_or(Kind::text);
}

QString ClipboardEntry::computePayloadHash(Kind kind, const std::optional<QString>& text, const std::optional<QByteArray>& image,
    const std::optional<QStringList>& filePaths)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // Goes in first, so that the same bytes under two kinds hash differently.
    hash.addData(rawValue(kind).toUtf8());
    if (text)
        hash.addData(text->toUtf8());
    if (image)
        hash.addData(*image);
    if (filePaths) {
        for (const auto& path : *filePaths) {
            hash.addData(path.toUtf8());
            // Ends each path: without it "/a" and "b" would hash like the single path "/ab". The
            // length is explicit because a plain C string would end at the zero byte.
            hash.addData(QByteArrayView("\0", 1));
        }
    }
    return QString::fromLatin1(hash.result().toHex());
}

std::optional<QStringList> ClipboardEntry::decodeFilePaths(const std::optional<QByteArray>& json)
{
    if (!json)
        return std::nullopt;
    QJsonParseError error;
    const auto document = QJsonDocument::fromJson(*json, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    QStringList paths;
    for (const auto& value : document.array()) {
        // One element that is not a string rejects the whole list, so no partial list is returned.
        // An empty array is valid and gives an empty list.
        if (!value.isString())
            return std::nullopt;
        paths.append(value.toString());
    }
    return paths;
}

} // namespace lumenfly
