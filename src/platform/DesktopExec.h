#pragma once

#include "platform/DesktopEntry.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <expected>
#include <vector>

namespace lumenfly {

// A desktop entry's Exec line as the desktop reads it: its quoting undone and its field codes
// filled in. Rows use it to tell an entry that can start from one whose command is malformed.
class DesktopExec {
public:
    enum class Error {
        noCommand,
        unbalancedQuote,
        // A quote that does not enclose a whole argument, or a single quote or backslash outside one.
        misplacedQuote,
        // A backslash inside quotes before anything but '"', '`', '$' or '\'.
        invalidEscape,
        unknownFieldCode,
        fieldCodeInQuotes,
        // %F, %U or %i inside a longer argument.
        fieldCodeNotAlone,
        severalFileFieldCodes,
    };

    // The argument lists the Exec line asks for, program first: one, or one per file or URL when
    // the line takes a single one (%f, %u). %f and %F pass only local files.
    static std::expected<std::vector<QStringList>, Error> commandLines(const DesktopEntry& entry, const QString& entryPath, const QList<QUrl>& urls = {});
};

} // namespace lumenfly
