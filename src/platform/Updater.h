#pragma once

namespace lumenfly {

// Updates of the application itself. Main thread only.
class Updater {
public:
    virtual ~Updater() = default;

    // Lets the updater check on its own from now on.
    virtual void start() = 0;
    // The check the user asks for. False when updates come from whatever installed the application
    // and nothing can be checked here; the user is then told so.
    virtual bool checkForUpdates() = 0;
};

} // namespace lumenfly
