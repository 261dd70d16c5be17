#pragma once

#include <functional>

namespace lumenfly {

class ApplicationObject;
class Updater;

// The application's one updater, started as soon as the application launches; made once by the
// start-up code and kept by the application delegate. Main thread only.
class UpdateManager {
public:
    UpdateManager(Updater& updater, ApplicationObject& application);
    UpdateManager(const UpdateManager&) = delete;
    UpdateManager& operator=(const UpdateManager&) = delete;

    // The user's check: brings the application forward first, so whatever answers is in front.
    void checkForUpdates();

    // Tells the user that whatever installed the application updates it; one alert.
    std::function<void()> onManagedByInstaller;

private:
    Updater& updaterController;
    ApplicationObject& application;
};

} // namespace lumenfly
