#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

namespace lumenfly {

// Strict Base64: the standard alphabet in groups of four, padded with "=", nothing else (no
// blanks, no line breaks). Nothing for any other text.
std::optional<QByteArray> decodePaddedBase64(QByteArrayView text);

} // namespace lumenfly
