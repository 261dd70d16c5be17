#pragma once

#include "platform/Pasteboard.h"

#include <QMimeData>

#include <memory>

namespace lumenfly {

// The one translation between pasteboard types and the MIME types of the desktop's clipboard.
// Well-known types map both ways; file and web URLs share "text/uri-list"; a password manager's
// "x-kde-passwordManagerHint" of "secret" reads as concealed; any other type passes unchanged.
namespace ClipboardMime {

QStringList pasteboardTypes(const QMimeData& mime);
std::optional<QByteArray> pasteboardData(const QMimeData& mime, const QString& type);
// The clipboard holds one item: the first item's data of a type wins, URLs of all items join.
std::unique_ptr<QMimeData> toMimeData(const std::vector<PasteboardItem>& items);
// The X selection targets the content is offered as, with their data, in the order and the
// encodings Qt's own clipboard offers them: text also as UTF8_STRING, STRING and TEXT, a file
// list also as text/x-moz-url and as readable text.
std::vector<std::pair<QByteArray, QByteArray>> selectionTargets(const QMimeData& mime);

} // namespace ClipboardMime

} // namespace lumenfly
