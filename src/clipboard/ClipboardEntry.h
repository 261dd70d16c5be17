#pragma once

#include "model/ClipboardEntryKind.h"
#include "model/RowItem.h"
#include "runtime/Clock.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>
#include <variant>

namespace lumenfly {

// One captured clipboard item as the history stores it. A record has identity: the store hands
// out one object per stored id, and callers compare entries by pointer, never by content.
class ClipboardEntry {
public:
    using Kind = ClipboardEntryKind;
    // Text, PNG data, or file paths in pasteboard order.
    using Payload = std::variant<QString, QByteArray, QStringList>;

    // A new record: a fresh id, not pinned, the payload in its kind's field and its hash.
    ClipboardEntry(Kind kind, std::optional<QString> sourceBundleID, const Payload& payload, WallTime capturedAt);
    // An empty record for the store to fill.
    ClipboardEntry() = default;
    ClipboardEntry(const ClipboardEntry&) = delete;
    ClipboardEntry& operator=(const ClipboardEntry&) = delete;

    QUuid id;
    WallTime capturedAt;
    std::optional<QString> sourceBundleID;
    QString kindRaw;
    std::optional<QString> textPayload;
    std::optional<QByteArray> imagePayload;
    // A compact JSON array of the paths, UTF-8.
    std::optional<QByteArray> filePathsJSON;
    bool pinned = false;
    // SHA-256 of the kind's raw value and the payload, 64 lowercase hexadecimal digits.
    QString payloadHash;
    // The clipboard row's tile, made once and kept with the entry: it shows only fields that
    // never change, and every panel opening makes the row anew.
    mutable std::optional<RowItem> tile;

    // An unknown raw value reads as text.
    Kind kind() const;

    // The standard 36-character upper-case text of an id: its stored form and the tiles' form.
    static QString idText(const QUuid& id);

    // Each path is followed by one NUL byte, so lists that join to the same text differ.
    static QString computePayloadHash(Kind kind, const std::optional<QString>& text, const std::optional<QByteArray>& image,
        const std::optional<QStringList>& filePaths);
    // The paths of filePathsJSON; nothing when absent or not a JSON array of strings.
    static std::optional<QStringList> decodeFilePaths(const std::optional<QByteArray>& json);
};

} // namespace lumenfly
