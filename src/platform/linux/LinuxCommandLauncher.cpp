#include "platform/linux/LinuxCommandLauncher.h"

#include <QProcess>
#include <QStandardPaths>

namespace lumenfly {

std::expected<void, QString> LinuxCommandLauncher::startDetached(const QStringList& arguments, const QString& workingDirectory)
{
    if (arguments.isEmpty() || arguments.front().isEmpty())
        return std::unexpected(QStringLiteral("no program to start"));
    QProcess process;
    process.setProgram(arguments.front());
    process.setArguments(arguments.mid(1));
    process.setWorkingDirectory(workingDirectory);
    if (!process.startDetached())
        return std::unexpected(process.errorString());
    return {};
}

std::expected<void, QString> LinuxCommandLauncher::startInTerminal(const QStringList& arguments, const QString& workingDirectory)
{
    const auto findInPath = [](const QString& program) { return QStandardPaths::findExecutable(program); };
    return startDetached(terminalCommand(arguments, findInPath, QProcessEnvironment::systemEnvironment()), workingDirectory);
}

QStringList LinuxCommandLauncher::terminalCommand(
    const QStringList& arguments, const std::function<QString(const QString&)>& findInPath, const QProcessEnvironment& environment)
{
    QString terminal = findInPath(QStringLiteral("x-terminal-emulator"));
    if (terminal.isEmpty()) {
        const QString named = environment.value(QStringLiteral("TERMINAL")).trimmed();
        if (!named.isEmpty())
            terminal = findInPath(named);
    }
    if (terminal.isEmpty())
        terminal = findInPath(QStringLiteral("xterm"));
    // Left for the start to fail on with the system's own reason.
    if (terminal.isEmpty())
        terminal = QStringLiteral("xterm");
    return QStringList {terminal, QStringLiteral("-e")} + arguments;
}

} // namespace lumenfly
