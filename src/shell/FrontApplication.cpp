/*
 * Keeps the latest activation time of each process and the last activated application that is not
 * this one, from which the header's takePasteTarget picks the paste target.
 */
#include "shell/FrontApplication.h"

#include "platform/Workspace.h"
#include "runtime/BuildSettings.h"

#include <QCoreApplication>

namespace lumenfly {

void FrontApplication::recordActivation(const RunningApplication& application, WallTime when)
{
    activations.insert(application.pid, when);
    // The bundle identifier is compared as well as the process, so a second process of this
    // application does not become the front one either.
    const bool isThisApplication = application.pid == QCoreApplication::applicationPid()
        || application.bundleIdentifier.value_or(QString()) == QStringLiteral(LUMENFLY_BUNDLE_ID);
    if (isThisApplication)
        return;
    frontmost = RunningAppInfo {application.pid, application.bundleIdentifier, application.localizedName.value_or(QStringLiteral("Unknown")),
        application.bundleURL, application.isActive};
}

std::optional<WallTime> FrontApplication::lastActivation(std::int32_t pid) const
{
    const auto found = activations.constFind(pid);
    return found == activations.constEnd() ? std::nullopt : std::optional(*found);
}

} // namespace lumenfly
