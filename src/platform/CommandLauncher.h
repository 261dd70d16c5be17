#pragma once

#include <QString>
#include <QStringList>

#include <expected>

namespace lumenfly {

// Starts programs that run on their own: the application never waits for them, reads their
// output or learns how they end. They get the application's environment and streams. Main
// thread only.
class CommandLauncher {
public:
    virtual ~CommandLauncher() = default;

    // The program's path first, then its arguments. On failure, the reason as the system words it.
    virtual std::expected<void, QString> startDetached(const QStringList& arguments, const QString& workingDirectory) = 0;
    // The same argument vector, run in a new window of the user's terminal.
    virtual std::expected<void, QString> startInTerminal(const QStringList& arguments, const QString& workingDirectory) = 0;
};

} // namespace lumenfly
