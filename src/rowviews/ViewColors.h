#pragma once

#include "model/RowTint.h"
#include "plugins/PluginColor.h"

#include <QColor>
#include <QPalette>

#include <optional>

// The colours the row views draw with, taken from the application's palette so the light and the
// dark look both hold.
namespace lumenfly::ViewColors {

bool isDark(const QPalette& palette);
// Text and glyphs.
QColor primary(const QPalette& palette);
// Less prominent text: labels, captions.
QColor secondary(const QPalette& palette);
// The least prominent text: hints, placeholders.
QColor tertiary(const QPalette& palette);
// Selection outlines, drop outlines, emphasised letters.
QColor accent(const QPalette& palette);
// The system colour of that name in the palette's look.
QColor system(SystemColor color, const QPalette& palette);
// A row's tint as a colour; nothing for `none`.
std::optional<QColor> tint(RowTint tint, const QPalette& palette);
QColor withOpacity(QColor color, qreal opacity);

} // namespace lumenfly::ViewColors
