#pragma once

#include "runtime/RawValue.h"

namespace lumenfly {

// The kinds of copied content the clipboard history records; the clipboard entry's `Kind`.
enum class ClipboardEntryKind { text, rtf, image, files };

template <>
inline constexpr auto rawValueTable<ClipboardEntryKind> = std::to_array<std::pair<ClipboardEntryKind, const char*>>({
    {ClipboardEntryKind::text, "text"},
    {ClipboardEntryKind::rtf, "rtf"},
    {ClipboardEntryKind::image, "image"},
    {ClipboardEntryKind::files, "files"},
});

} // namespace lumenfly
