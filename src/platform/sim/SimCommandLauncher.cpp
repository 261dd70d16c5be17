/*
 * Both kinds of start go through one recorder, which stores the launch, tells the listener and
 * then answers.
 */
#include "platform/sim/SimCommandLauncher.h"

namespace lumenfly {

std::expected<void, QString> SimCommandLauncher::startDetached(const QStringList& arguments, const QString& workingDirectory)
{
    return record({Kind::detached, arguments, workingDirectory});
}

std::expected<void, QString> SimCommandLauncher::startInTerminal(const QStringList& arguments, const QString& workingDirectory)
{
    return record({Kind::terminal, arguments, workingDirectory});
}

std::expected<void, QString> SimCommandLauncher::record(Launch launch)
{
    launches.push_back(launch);
    if (onLaunch)
        onLaunch(launch);
    // Looked at after the callback, so a listener that sets or clears the failure decides this
    // very start.
    if (failure)
        return std::unexpected(*failure);
    return {};
}

} // namespace lumenfly
