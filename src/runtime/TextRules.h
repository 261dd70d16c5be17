#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>

namespace lumenfly {

// Space, tab and the other Unicode space separators; line breaks are not blanks.
bool isBlank(QChar character);
QStringView trimmedBlanks(QStringView text);

// Where the first `limit` user-perceived characters end (a CR LF pair is one); the text's size
// when it has no more than that.
qsizetype characterCutPosition(const QString& text, qsizetype limit);

// The text as one single-quoted word of a POSIX shell, whatever it holds.
QString shellQuoted(QString text);

// An optional "+" or "-", then ASCII digits only, within the signed 64-bit range.
std::optional<std::int64_t> parseDecimalInteger(QStringView text);

} // namespace lumenfly
