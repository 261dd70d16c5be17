#pragma once

#include "platform/Updater.h"

namespace lumenfly {

// Lumenfly is updated by whatever installed it (a package manager, a distribution), so nothing is
// checked, downloaded or run here.
class PackageManagedUpdater final : public Updater {
public:
    void start() override;
    bool checkForUpdates() override;
};

} // namespace lumenfly
