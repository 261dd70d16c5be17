#pragma once

#include <QStringView>

#include <cstdint>
#include <optional>

namespace lumenfly {

// Space, tab and the other Unicode space separators; line breaks are not blanks.
bool isBlank(QChar character);
QStringView trimmedBlanks(QStringView text);

// An optional "+" or "-", then ASCII digits only, within the signed 64-bit range.
std::optional<std::int64_t> parseDecimalInteger(QStringView text);

} // namespace lumenfly
