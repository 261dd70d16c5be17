/*
 * Checks what a widget host derives from its folder's path, namely its origin and its picture's
 * file name, and how pictures are remembered between hosts. No page is loaded: the hosts are made
 * directly over a WidgetWeb, and the folder path they are given serves as text. All hosts in a
 * test share that WidgetWeb, which is why a picture read through one of them is at hand for the
 * next.
 */
#include "plugins/PluginTrust.h"
#include "widgets/WidgetHost.h"
#include "widgets/WidgetPluginBridge.h"
#include "widgets/WidgetWeb.h"

#include "runtime/ManualExecutor.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace lumenfly {
namespace {

// The hosts need a bridge to be made, but nothing here asks for plugin output; the coroutine just
// returns a default result.
struct NoBridge final : WidgetPluginBridge {
    QCoro::Task<WidgetPluginResult> pluginOutput(QString) override { co_return WidgetPluginResult {}; }
};

TEST(WidgetHostIdentityTest, OneFolderPathGivesOneOriginAndOnePictureName)
{
    NoBridge bridge;
    ManualExecutor executor;
    WidgetWeb web(executor);
    const QString folder = QStringLiteral("/home/u/Widgets/clock");
    const auto first = std::make_shared<WidgetHost>(QStringLiteral("widget-") + folder, QStringLiteral("clock"), folder, bridge, web);
    // Identifier and name differ from the first host's and only the folder is the same, so equal
    // origins must come from the folder.
    const auto second = std::make_shared<WidgetHost>(QStringLiteral("other"), QStringLiteral("x"), folder, bridge, web);
    EXPECT_EQ(first->widgetOriginHost(), second->widgetOriginHost());
    // A letter and 24 lower-case hex digits: this form is valid as a host name and is not changed
    // when a URL is normalised to lower case.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^w[0-9a-f]{24}$")).match(first->widgetOriginHost()).hasMatch());
    EXPECT_EQ(first->startURL().toString(), QStringLiteral("lumenfly-widget://") + first->widgetOriginHost() + QStringLiteral("/widget.html"));
    // The name is the hash of the path's UTF-8 bytes, so slashes in the path cannot create
    // subfolders in the picture directory.
    EXPECT_EQ(WidgetHost::snapshotURL(folder, QStringLiteral("/c")), QStringLiteral("/c/") + sha256Text(folder.toUtf8()) + QStringLiteral(".png"));
    // One more character at the end of the path is enough for another origin.
    EXPECT_NE(std::make_shared<WidgetHost>(QString(), QString(), folder + QStringLiteral("2"), bridge, web)->widgetOriginHost(),
        first->widgetOriginHost());
}

} // namespace
} // namespace lumenfly

namespace lumenfly {
namespace {

// Rows are made anew at every opening: their hosts show the picture read once, or written last,
// without going to the disk again; a removed widget's picture is forgotten with its file.
TEST(WidgetHostPictureTest, APictureIsReadFromTheDiskOncePerProcess)
{
    NoBridge bridge;
    ManualExecutor executor;
    WidgetWeb web(executor);
    QTemporaryDir pictures;
    const QString folder = QStringLiteral("/home/u/Widgets/clock");
    const QString file = WidgetHost::snapshotURL(folder, pictures.path());
    // The sides differ, so a picture with width and height exchanged would not pass the size
    // check.
    QImage stored(8, 4, QImage::Format_ARGB32);
    stored.fill(Qt::red);
    ASSERT_TRUE(stored.save(file));

    const auto first = std::make_shared<WidgetHost>(QStringLiteral("widget-a"), QStringLiteral("clock"), folder, bridge, web);
    first->loadSnapshot(pictures.path());
    EXPECT_EQ(first->snapshot().size(), QSize(8, 4));
    // With the file gone, the second host can get its picture only from what the shared WidgetWeb
    // kept of the first read.
    ASSERT_TRUE(QFile::remove(file));
    const auto second = std::make_shared<WidgetHost>(QStringLiteral("widget-a"), QStringLiteral("clock"), folder, bridge, web);
    second->loadSnapshot(pictures.path());
    EXPECT_EQ(second->snapshot().pixelColor(0, 0), QColor(Qt::red)) << "from memory";

    // Pictures are kept by file path. Forgetting it sends the third host back to the disk, where
    // the file no longer is, so its picture stays null.
    web.forgetPicture(file);
    const auto third = std::make_shared<WidgetHost>(QStringLiteral("widget-a"), QStringLiteral("clock"), folder, bridge, web);
    third->loadSnapshot(pictures.path());
    EXPECT_TRUE(third->snapshot().isNull());
}

} // namespace
} // namespace lumenfly
