#include "platform/DesktopEntry.h"
#include "platform/linux/AutostartLoginItem.h"
#include "platform/linux/DesktopLaunch.h"
#include "platform/linux/DesktopIconTheme.h"
#include "runtime/BuildSettings.h"
#include "support/Refusals.h"
#include "support/TemporaryHome.h"
#include "support/WithinBound.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <functional>

using namespace lumenfly;
using namespace lumenfly::test;

namespace {

Paths::Environment environmentOf(const TemporaryHome& home)
{
    return [&home](const char* name) -> std::optional<QString> {
        if (qstrcmp(name, "HOME") == 0)
            return home.path(QStringLiteral("home"));
        if (qstrcmp(name, "XDG_CONFIG_HOME") == 0)
            return home.path(QStringLiteral("config"));
        if (qstrcmp(name, "XDG_CONFIG_DIRS") == 0)
            return home.path(QStringLiteral("etc"));
        return std::nullopt;
    };
}

} // namespace

// Desktop entries, our autostart entry and the toolkits' settings files lie in folders anyone's
// programs write to. Something there that is not a regular file is refused and logged, without
// waiting on it (a FIFO) or reading it without end (a device); the reader goes on as without it.
TEST(DesktopFilesNotRegular, EachReaderRefusesThemWithoutWaiting)
{
    const NotRegularReader readers[] = {
        {"a desktop entry", [](const TemporaryHome& home) { return home.path(QStringLiteral("data/applications/app.desktop")); },
            [](const TemporaryHome& home) {
                const auto entry = DesktopEntry::read(home.path(QStringLiteral("data/applications/app.desktop")), QStringLiteral("en"));
                return entry ? QStringLiteral("read") : QStringLiteral("none");
            },
            "none"},
        {"a launched entry", [](const TemporaryHome& home) { return home.path(QStringLiteral("data/applications/launched.desktop")); },
            [](const TemporaryHome& home) {
                const auto failure = DesktopLaunch::launch(home.path(QStringLiteral("data/applications/launched.desktop")), {});
                return failure ? QStringLiteral("not started") : QStringLiteral("started");
            },
            "not started"},
        {"the autostart entry",
            [](const TemporaryHome& home) {
                return QDir(home.paths.configFolder()).filePath(QStringLiteral("autostart/" LUMENFLY_BUNDLE_ID ".desktop"));
            },
            [](const TemporaryHome& home) {
                const auto status = AutostartLoginItem(home.paths, QStringLiteral("/usr/bin/lumenfly")).status();
                return status == LoginItemStatus::enabled ? QStringLiteral("enabled") : QStringLiteral("not registered");
            },
            "not registered"},
        {"GTK's settings", [](const TemporaryHome& home) { return home.path(QStringLiteral("config/gtk-3.0/settings.ini")); },
            [](const TemporaryHome& home) { return DesktopIconTheme::chosenName({}, environmentOf(home), std::nullopt); }, "hicolor"},
        {"KDE's settings", [](const TemporaryHome& home) { return home.path(QStringLiteral("config/kdeglobals")); },
            [](const TemporaryHome& home) { return DesktopIconTheme::chosenName({}, environmentOf(home), std::nullopt); }, "hicolor"},
    };
    expectEachRefusedWithoutWaiting(readers);
}
