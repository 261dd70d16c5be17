#include "services/BundleIdentifier.h"
#include "services/RecentItemsReader.h"
#include "services/XbelRecentItems.h"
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

const QString recentApplications = QStringLiteral("com.apple.LSSharedFileList.RecentApplications");

// Not where the system keeps them: a socket's path must be short.
QString sharedFileLists(const TemporaryHome& home)
{
    return home.path(QStringLiteral("lists"));
}

} // namespace

// The recent-items lists and the bundles' information files lie in the user's folders. Something
// there that is not a regular file is refused and logged, without waiting on it (a FIFO) or
// reading it without end (a device), and reads as no list.
TEST(RecentFilesNotRegular, EachReaderRefusesThemWithoutWaiting)
{
    const NotRegularReader readers[] = {
        {"the desktop's recent files", [](const TemporaryHome& home) { return home.path(QStringLiteral("data/recently-used.xbel")); },
            [](const TemporaryHome& home) { return QString::number(XbelRecentItems(home.paths).documents().size()); }, QStringLiteral("0")},
        {"a shared file list",
            [](const TemporaryHome& home) { return QDir(sharedFileLists(home)).filePath(recentApplications + QStringLiteral(".sfl4")); },
            [](const TemporaryHome& home) {
                return RecentItemsReader(home.paths, sharedFileLists(home)).urlsForList(recentApplications) ? QStringLiteral("read") : QStringLiteral("0");
            },
            QStringLiteral("0")},
        {"a bundle's information", [](const TemporaryHome& home) { return home.path(QStringLiteral("home/Tool.app/Contents/Info.plist")); },
            [](const TemporaryHome& home) {
                return bundleIdentifier(home.path(QStringLiteral("home/Tool.app"))).value_or(QStringLiteral("0"));
            },
            QStringLiteral("0")},
    };
    expectEachRefusedWithoutWaiting(readers);
}
