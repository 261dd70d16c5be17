/*
 * Builds clipboard records and converts their ids, hashes and file lists to and from stored forms.
 * A new record puts its payload in one of three fields and hashes it together with its kind.
 * ClipboardCapture looks entries up by that hash, so a change to what goes into it would stop new
 * copies from matching entries already stored.
 */
#include "clipboard/ClipboardEntry.h"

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
    std::optional<QStringList> paths;
    if (const auto* text = std::get_if<QString>(&payload)) {
        textPayload = *text;
    } else if (const auto* png = std::get_if<QByteArray>(&payload)) {
        imagePayload = *png;
    } else {
        paths = std::get<QStringList>(payload);
        filePathsJSON = QJsonDocument(QJsonArray::fromStringList(*paths)).toJson(QJsonDocument::Compact);
    }
    // The hash takes the path list itself, not filePathsJSON, so it doesn't depend on how the JSON
    // is written.
    payloadHash = computePayloadHash(kind, textPayload, imagePayload, paths);
}

ClipboardEntry::Kind ClipboardEntry::kind() const
{
    return fromRawValue<Kind>(kindRaw).value_or(Kind::text);
}

QString ClipboardEntry::idText(const QUuid& id)
{
    // Written digit by digit: a row makes this text for every entry, and QUuid::toString followed
    // by QString::toUpper costs several times as much.
    static constexpr char16_t hexDigits[] = u"0123456789ABCDEF";
    QString text(36, Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(text.data());
    // Writes the highest digit first: 0x1A2B with 4 digits is shifted by 12, 8, 4 and 0 and gives
    // 1A2B. Leading zeros are kept, so the text always fills its 36 uninitialized places.
    const auto put = [&out](std::uint32_t value, int digitCount) {
        for (int shift = (digitCount - 1) * 4; shift >= 0; shift -= 4)
            *out++ = hexDigits[(value >> shift) & 0xF];
    };
    put(id.data1, 8);
    *out++ = u'-';
    put(id.data2, 4);
    *out++ = u'-';
    put(id.data3, 4);
    *out++ = u'-';
    put(id.data4[0], 2);
    put(id.data4[1], 2);
    *out++ = u'-';
    // The last group is the remaining six bytes of data4, 12 digits.
    for (int index = 2; index < 8; ++index)
        put(id.data4[index], 2);
    return text;
}

QString ClipboardEntry::computePayloadHash(Kind kind, const std::optional<QString>& text, const std::optional<QByteArray>& image,
    const std::optional<QStringList>& filePaths)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(rawValue(kind).toUtf8());
    if (text)
        hash.addData(text->toUtf8());
    if (image)
        hash.addData(*image);
    if (filePaths) {
        for (const auto& path : *filePaths) {
            hash.addData(path.toUtf8());
            // The length is given because a view made from the literal alone would end at the NUL
            // and add nothing. The lists "ab", "c" and "a", "bc" would then hash alike.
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
        // One value that isn't a string rejects the whole list, so no caller gets part of it. An
        // empty array still gives an empty list, not nothing.
        if (!value.isString())
            return std::nullopt;
        paths.append(value.toString());
    }
    return paths;
}

} // namespace lumenfly
