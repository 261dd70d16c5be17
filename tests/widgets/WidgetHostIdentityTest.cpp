#include "plugins/PluginTrust.h"
#include "widgets/WidgetHost.h"
#include "widgets/WidgetPluginBridge.h"
#include "widgets/WidgetWeb.h"

#include "runtime/ManualExecutor.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

namespace lumenfly {
namespace {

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
    const auto second = std::make_shared<WidgetHost>(QStringLiteral("other"), QStringLiteral("x"), folder, bridge, web);
    EXPECT_EQ(first->widgetOriginHost(), second->widgetOriginHost());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^w[0-9a-f]{24}$")).match(first->widgetOriginHost()).hasMatch());
    EXPECT_EQ(first->startURL().toString(), QStringLiteral("lumenfly-widget://") + first->widgetOriginHost() + QStringLiteral("/widget.html"));
    EXPECT_EQ(WidgetHost::snapshotURL(folder, QStringLiteral("/c")), QStringLiteral("/c/") + sha256Text(folder.toUtf8()) + QStringLiteral(".png"));
    EXPECT_NE(std::make_shared<WidgetHost>(QString(), QString(), folder + QStringLiteral("2"), bridge, web)->widgetOriginHost(),
        first->widgetOriginHost());
}

} // namespace
} // namespace lumenfly
