#pragma once

#include "clipboard/ClipboardEntry.h"

#include <QColor>
#include <QPalette>
#include <QRectF>
#include <QString>
#include <QStringList>

class QPainter;

namespace lumenfly {

class Localization;

// The card a clipboard entry shows in its tile: the kind told by a stripe and a label, then the
// text, the picture or the copied files. Stateless: the tile that places it keeps the finished
// picture, so the card is painted only when the tile's content changes.
namespace ClipboardTile {

QColor stripeColor(ClipboardEntry::Kind kind, const QPalette& palette);
QString labelKey(ClipboardEntry::Kind kind);
// One file's name, or how many files there are.
QString fileCaption(const QStringList& paths);

// The card for `entry` filling `rect` (in points).
void paint(QPainter& painter, const ClipboardEntry& entry, const QRectF& rect, const QPalette& palette,
    const Localization& localization);

} // namespace ClipboardTile

} // namespace lumenfly
