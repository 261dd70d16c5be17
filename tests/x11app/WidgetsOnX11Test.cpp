#include "OpenPanel.h"
#include "ServedApplication.h"

#include "model/ConfigurationStore.h"
#include "model/RowRegistry.h"
#include "model/TabRow.h"
#include "providers/widgets/WidgetsProvider.h"
#include "runtime/Appearance.h"
#include "shell/AppDelegate.h"
#include "ui/ApplyAppearance.h"
#include "widgets/WidgetHost.h"
#include "widgets/WidgetWebView.h"

#include <QDir>
#include <QGuiApplication>
#include <QHash>
#include <QPointer>
#include <QScreen>
#include <QWindow>

#include <unistd.h>

namespace lumenfly::test {

namespace {

using namespace std::chrono_literals;

// Light and dark: the pages follow the panel's look as it is when the first of them starts.
class WidgetsOnX11 : public ServedApplicationTest, public testing::WithParamInterface<Appearance> {};

// The web engine's renderers: its processes below ours that its zygotes forked (they keep a
// zygote's command line).
int rendererProcesses()
{
    QHash<qint64, qint64> parents;
    QList<qint64> engine;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool isNumber = false;
        const qint64 pid = entry.toLongLong(&isNumber);
        QFile status(QStringLiteral("/proc/%1/status").arg(entry));
        QFile command(QStringLiteral("/proc/%1/cmdline").arg(entry));
        if (!isNumber || !status.open(QIODevice::ReadOnly) || !command.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("PPid:"))
                parents.insert(pid, line.mid(5).trimmed().toLongLong());
        if (command.readAll().contains("QtWebEngineProcess"))
            engine << pid;
    }
    const auto isOurs = [&](qint64 pid) {
        for (qint64 ancestor = parents.value(pid); ancestor > 1; ancestor = parents.value(ancestor))
            if (ancestor == getpid())
                return true;
        return false;
    };
    return int(std::ranges::count_if(engine, [&](qint64 pid) { return isOurs(pid) && parents.value(pid) != getpid(); }));
}

// The examples of a new widgets row, live in the open panel; after hiding, pictures and no page.
TEST_P(WidgetsOnX11, TheExamplesGoLiveInThePanelAndLeaveOnlyTheirPicturesWhenItHides)
{
    ConfigurationStore& store = *application->scene().delegate().store();
    // As the settings window does.
    store.preferences().appearance = GetParam();
    applyAppearance(GetParam());
    // A plugins row first: its new folder gets the example plugins, which plugin-bars reads.
    store.activeTab()->rows = {std::make_shared<TabRow>(TabRowType::plugins), std::make_shared<TabRow>(TabRowType::widgets)};
    store.save();
    coordinator()->registry().reload();
    const auto hosts = [&] {
        std::vector<std::shared_ptr<WidgetHost>> found;
        const auto& providers = coordinator()->registry().providers();
        if (providers.size() < 2)
            return found;
        auto* row = dynamic_cast<WidgetsProvider*>(providers.back().get());
        if (!row)
            return found;
        for (const RowItem& item : row->items())
            if (auto host = row->host(item.id))
                found.push_back(host);
        return found;
    };
    ASSERT_TRUE(spinUntil([&] { return hosts().size() == 3; }, 10s)) << "the three examples";

    coordinator()->toggle();
    ASSERT_TRUE(spinUntil(
        [&] {
            const auto live = hosts();
            return live.size() == 3 && std::ranges::all_of(live, [](const auto& host) { return host->didRenderLive(); });
        },
        60s));
    EXPECT_EQ(rendererProcesses(), 3);
    // plugin-bars reads the plugins row's example plugin through the bridge: its CPU row shows a figure.
    const auto live = hosts();
    const auto bars = std::ranges::find_if(live, [](const auto& host) { return host->name() == QStringLiteral("plugin-bars"); });
    ASSERT_NE(bars, live.end());
    QPointer<WidgetWebView> barsView = (*bars)->webView();
    // An answer may come after the test has stopped asking.
    const auto cpu = std::make_shared<QString>();
    EXPECT_TRUE(spinUntil(
        [&] {
            if (barsView)
                barsView->page()->runJavaScript(QStringLiteral("document.querySelector('#row-cpu .value').textContent"),
                    [cpu](const QVariant& text) { *cpu = text.toString(); });
            return cpu->endsWith(u'%');
        },
        20s))
        << "the CPU row shows " << cpu->toStdString();
    // Once the pages have painted, for people to look at.
    spinUntil([] { return false; }, 1s);
    QDir().mkpath(QStringLiteral(LUMENFLY_SCREENSHOTS));
    QGuiApplication::primaryScreen()->grabWindow(0).save(
        QStringLiteral(LUMENFLY_SCREENSHOTS "/widgets-on-x11-%1.png").arg(rawValue(GetParam())));

    coordinator()->hide();
    ASSERT_TRUE(spinUntil(
        [&] {
            const auto live = hosts();
            return std::ranges::none_of(live, [](const auto& host) { return host->webView() != nullptr; });
        },
        20s));
    for (const auto& host : hosts()) {
        SCOPED_TRACE(host->name().toStdString());
        EXPECT_FALSE(host->snapshot().isNull());
    }
    EXPECT_TRUE(spinUntil([] { return rendererProcesses() == 0; }, 20s)) << "a closed panel holds no renderer";
}

INSTANTIATE_TEST_SUITE_P(Looks, WidgetsOnX11, testing::Values(Appearance::light, Appearance::dark),
    [](const testing::TestParamInfo<Appearance>& info) { return rawValue(info.param).toStdString(); });

} // namespace

} // namespace lumenfly::test
