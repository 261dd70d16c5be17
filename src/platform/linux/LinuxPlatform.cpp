#include "platform/linux/LinuxPlatform.h"

#include "platform/UnavailableAccessibility.h"
#include "platform/UnavailablePrivateLibraries.h"
#include "platform/UnavailableScreenCapture.h"
#include "platform/UnavailableWindowServer.h"
#include "platform/linux/GSettingsPinnedApplications.h"
#include "platform/linux/LinuxFileThumbnailer.h"
#include "platform/linux/LinuxFileWatcher.h"
#include "platform/linux/LinuxKeyStrokePoster.h"
#include "platform/linux/LinuxPasteboard.h"
#include "platform/linux/LinuxProcessLauncher.h"
#include "platform/linux/LinuxScreens.h"
#include "platform/linux/LinuxSystemLocale.h"
#include "platform/linux/LinuxWorkspace.h"
#include "platform/linux/QSettingsUserDefaults.h"
#include "runtime/NotificationCenter.h"
#include "runtime/Paths.h"

#include <QDir>

namespace lumenfly {

struct LinuxPlatform::Implementations {
    explicit Implementations(const Paths& paths)
        : defaults(paths)
        , fileThumbnailer(QDir(paths.cachesFolder()).filePath(QStringLiteral("thumbnails")))
    {
    }

    LinuxWorkspace workspace;
    LinuxPasteboard pasteboard;
    LinuxKeyStrokePoster keyStrokes;
    LinuxScreens screens;
    LinuxFileWatcher fileWatcher;
    QSettingsUserDefaultsSuites defaults;
    LinuxSystemLocale locale;
    LinuxProcessLauncher processLauncher;
    LinuxFileThumbnailer fileThumbnailer;
    GSettingsPinnedApplications pinnedApplications;
    // Nothing on Linux posts the screen-lock broadcasts yet.
    NotificationCenter distributedNotifications;
    // Not built for Linux yet.
    UnavailableAccessibility accessibility;
    UnavailableWindowServer windowServer;
    UnavailablePrivateLibraries privateLibraries;
    UnavailableScreenCapture screenCapture;
};

LinuxPlatform::LinuxPlatform(const Paths& paths)
    : implementations(std::make_unique<Implementations>(paths))
    , handles {
        .workspace = implementations->workspace,
        .pasteboard = implementations->pasteboard,
        .keyStrokes = implementations->keyStrokes,
        .screens = implementations->screens,
        .fileWatcher = implementations->fileWatcher,
        .defaults = implementations->defaults,
        .locale = implementations->locale,
        .accessibility = implementations->accessibility,
        .windowServer = implementations->windowServer,
        .privateLibraries = implementations->privateLibraries,
        .screenCapture = implementations->screenCapture,
        .processLauncher = implementations->processLauncher,
        .distributedNotifications = implementations->distributedNotifications,
        .fileThumbnailer = implementations->fileThumbnailer,
        .pinnedApplications = implementations->pinnedApplications,
    }
{
}

LinuxPlatform::~LinuxPlatform() = default;

} // namespace lumenfly
