#pragma once

#include "platform/DesktopEntry.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <expected>
#include <optional>
#include <vector>

namespace lumenfly {

// Starting a desktop entry's command line, without a shell: the Exec line's quoting undone and its
// field codes filled in, in the entry's working folder, in a terminal when it asks for one.
class DesktopLaunch {
public:
    enum class Error {
        notAnApplication,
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
        noTerminal,
    };

    struct Command {
        QString program;
        QStringList arguments;
        QString workingDirectory;

        bool operator==(const Command&) const = default;
    };

    // The argument lists the Exec line asks for, program first: one, or one per file or URL when
    // the line takes a single one (%f, %u). %f and %F pass only local files.
    static std::expected<std::vector<QStringList>, Error> commandLines(const DesktopEntry& entry, const QString& entryPath, const QList<QUrl>& urls = {});

    // The commands to start, wrapped in `terminal` ("x-terminal-emulator") when the entry runs in
    // one; a terminal entry without a terminal is an error.
    static std::expected<std::vector<Command>, Error> commands(const DesktopEntry& entry, const QString& entryPath, const QList<QUrl>& urls,
        const std::optional<QString>& terminal);

    // Reads and starts the entry at `entryPath`, detached; the error's description, or nothing
    // once every command has started. `languageCode` picks the name passed for %c.
    static std::optional<QString> launch(const QString& entryPath, const QString& languageCode, const QList<QUrl>& urls = {});

    static QString describe(Error error);
};

} // namespace lumenfly
