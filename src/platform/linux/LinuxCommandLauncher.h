#pragma once

#include "platform/CommandLauncher.h"

#include <QProcessEnvironment>

#include <functional>

namespace lumenfly {

// QProcess::startDetached: the program is started through a double fork, so no zombie is left.
// A program given without a slash is looked up in PATH, as QProcess does; a path is taken as it is.
class LinuxCommandLauncher final : public CommandLauncher {
public:
    std::expected<void, QString> startDetached(const QStringList& arguments, const QString& workingDirectory) override;
    std::expected<void, QString> startInTerminal(const QStringList& arguments, const QString& workingDirectory) override;

    // The terminal's command line for `arguments`: Debian's x-terminal-emulator when PATH has it,
    // else the program named by $TERMINAL when PATH has that, else xterm; the arguments follow
    // "-e" one by one. `findInPath` answers a program's full path, or nothing when PATH lacks it.
    static QStringList terminalCommand(
        const QStringList& arguments, const std::function<QString(const QString&)>& findInPath, const QProcessEnvironment& environment);
};

} // namespace lumenfly
