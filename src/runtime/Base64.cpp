/*
 * Checks length and alphabet before calling Qt's decoder, which by default skips invalid
 * characters instead of failing.
 */
#include "runtime/Base64.h"

#include <algorithm>

namespace lumenfly {

std::optional<QByteArray> decodePaddedBase64(QByteArrayView text)
{
    if (text.size() % 4 != 0)
        return std::nullopt;
    // At most two trailing "=" count as padding, so "A===" leaves the body "A=" and is rejected.
    const qsizetype padding = text.endsWith("==") ? 2 : text.endsWith('=') ? 1 : 0;
    const QByteArrayView body = text.first(text.size() - padding);
    const bool isAlphabet = std::all_of(body.begin(), body.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
    });
    if (!isAlphabet)
        return std::nullopt;
    return QByteArray::fromBase64(text.toByteArray());
}

} // namespace lumenfly
