#pragma once

#include "platform/ShellSeams.h"
#include "runtime/Paths.h"

#include <QList>
#include <QUrl>

#include <memory>

namespace lumenfly {

class ApplicationScene;
class LinuxPlatform;
class SingleInstance;

// The running application on this desktop: the platform, the window module, the shell (whose
// services its composition root makes at launch) and the tray icon, made in the order they need
// each other and let go in the reverse, the work they left queued dropped before the window
// module goes. Make it after the QApplication, on the main
// thread; main() makes one, and so do the tests that run it on a real X server.
class LumenflyApplication {
public:
    explicit LumenflyApplication(Paths paths);
    ~LumenflyApplication();
    LumenflyApplication(const LumenflyApplication&) = delete;
    LumenflyApplication& operator=(const LumenflyApplication&) = delete;

    // Links reach the shell once it has started, in the order they came.
    void openURLs(const QList<QUrl>& urls);
    // From now on the links later starts hand over are opened here too; a later start with no link
    // opens the panel.
    void serve(std::unique_ptr<SingleInstance> instance);

    ApplicationScene& scene();
    const ShellSeams& seams() const;
    const LinuxPlatform& platform() const;

private:
    struct Parts;
    std::unique_ptr<Parts> parts;
};

} // namespace lumenfly
