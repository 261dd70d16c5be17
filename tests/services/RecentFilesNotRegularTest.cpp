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

// A recent-items file that we read, and what reading it comes to, in a word.
struct Reader {
    const char* name;
    QString (*path)(const TemporaryHome& home);
    std::function<QString(const TemporaryHome& home)> read;
};

} // namespace

// The recent-items lists and the bundles' information files lie in the user's folders. Something
// there that is not a regular file is refused and logged, without waiting on it (a FIFO) or
// reading it without end (a device), and reads as no list.
TEST(RecentFilesNotRegular, EachReaderRefusesThemWithoutWaiting)
{
    const Reader readers[] = {
        {"the desktop's recent files", [](const TemporaryHome& home) { return home.path(QStringLiteral("data/recently-used.xbel")); },
            [](const TemporaryHome& home) { return QString::number(XbelRecentItems(home.paths).documents().size()); }},
        {"a shared file list",
            [](const TemporaryHome& home) { return QDir(sharedFileLists(home)).filePath(recentApplications + QStringLiteral(".sfl4")); },
            [](const TemporaryHome& home) {
                return RecentItemsReader(home.paths, sharedFileLists(home)).urlsForList(recentApplications) ? QStringLiteral("read") : QStringLiteral("0");
            }},
        {"a bundle's information", [](const TemporaryHome& home) { return home.path(QStringLiteral("home/Tool.app/Contents/Info.plist")); },
            [](const TemporaryHome& home) {
                return bundleIdentifier(home.path(QStringLiteral("home/Tool.app"))).value_or(QStringLiteral("0"));
            }},
    };
    for (const Reader& reader : readers) {
        for (const auto& c : specialFileCases()) {
            SCOPED_TRACE(std::string(reader.name) + " as " + c.name);
            TemporaryHome home;
            const QString path = reader.path(home);
            ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
            makeSpecialFile(c.kind, path);
            LogCaptureSink logs;
            ScopedLogSink capture(logs);
            EXPECT_EQ(withinBound([&] { return reader.read(home); }), QStringLiteral("0"));
            EXPECT_EQ(refusalsOf(logs, path), QStringList {refusedKind(c.kind)});
        }
    }
}
