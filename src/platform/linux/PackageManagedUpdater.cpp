/*
 * Leaves start empty and answers checkForUpdates with false.
 */
#include "platform/linux/PackageManagedUpdater.h"

namespace lumenfly {

void PackageManagedUpdater::start() {}

bool PackageManagedUpdater::checkForUpdates()
{
    return false;
}

} // namespace lumenfly
