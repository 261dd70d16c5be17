#include "ClipboardFixtures.h"

#include "clipboard/ClipboardStoreBootstrap.h"
#include "clipboard/ModelContext.h"
#include "model/SystemConfigurationStorage.h"
#include "runtime/PrivateFiles.h"
#include "support/FileModes.h"
#include "support/FixtureFiles.h"

#include <QDir>

namespace lumenfly {
namespace {

using test::modeOf;
using test::modesBelow;

// What the clipboard history and the configuration leave on disk, made under the usual umask,
// is for its owner alone: a history readable by every user of the machine is a leak.
TEST(PrivateStoreFiles, EveryFileOfAFreshOrOlderInstallationEndsPrivateAfterAWrite)
{
    const test::ScopedUmask usualUmask(022);
    for (const bool isOlderInstallation : {false, true}) {
        SCOPED_TRACE(isOlderInstallation ? "older installation" : "fresh start");
        test::StoreFolder folder;
        const Paths& paths = folder.paths();
        const QString data = paths.applicationSupportFolder();
        const QString caches = paths.applicationCachesFolder();
        if (isOlderInstallation) {
            // As the application wrote them before it took care of modes.
            ASSERT_TRUE(QDir().mkpath(data));
            test::writeFile(QDir(data).filePath(QStringLiteral("configuration.json")), R"({"schemaVersion":7,"tabs":[]})");
            test::writeFile(QDir(caches).filePath(QStringLiteral("Shelf/tile.png")), "png");
            auto older = ModelContext::open(folder.storePath());
            ASSERT_TRUE(older);
            (*older)->insert(test::textEntry(QStringLiteral("older copy")));
            ASSERT_TRUE((*older)->save());
            ASSERT_EQ(modeOf(folder.storePath(QStringLiteral("-wal"))), 0644) << "the fixture shows the fault";
            ASSERT_EQ(modeOf(data), 0755);
        }

        PrivateFiles::secureApplicationFolders(paths);
        auto context = ClipboardStoreBootstrap(paths).bootstrapModelContainer();
        context->insert(test::textEntry(QStringLiteral("a password")));
        ASSERT_TRUE(context->save());
        ASSERT_TRUE(SystemConfigurationStorage(paths).save({std::make_shared<PanelTab>()}, Preferences()));

        for (const char* suffix : {"", "-wal", "-shm"})
            EXPECT_EQ(modeOf(folder.storePath(QString::fromUtf8(suffix))), 0600) << suffix;
        for (const QString& root : {data, caches}) {
            for (const auto& [path, mode] : modesBelow(root)) {
                SCOPED_TRACE(path.toStdString());
                EXPECT_EQ(mode, QFileInfo(path).isDir() ? 0700 : 0600);
            }
        }
    }
}

} // namespace
} // namespace lumenfly
