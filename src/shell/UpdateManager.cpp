/*
 * Starts the updater at construction and forwards checks to it.
 */
#include "shell/UpdateManager.h"

#include "platform/ApplicationObject.h"
#include "platform/Updater.h"

namespace lumenfly {

UpdateManager::UpdateManager(Updater& updater, ApplicationObject& application)
    : updaterController(updater)
    , application(application)
{
    updaterController.start();
}

void UpdateManager::checkForUpdates()
{
    application.activate();
    // A false result runs the callback; with none set, nothing is reported.
    if (!updaterController.checkForUpdates() && onManagedByInstaller)
        onManagedByInstaller();
}

} // namespace lumenfly
