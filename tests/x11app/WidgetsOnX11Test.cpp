#include "OpenPanel.h"
#include "Screenshot.h"
#include "ServedApplication.h"

#include "model/ConfigurationStore.h"
#include "platform/AppLanguage.h"
#include "platform/UserDefaults.h"
#include "platform/linux/LinuxPlatform.h"
#include "model/RowRegistry.h"
#include "model/TabRow.h"
#include "providers/widgets/WidgetsProvider.h"
#include "rowviews/WidgetTile.h"
#include "runtime/Appearance.h"
#include "shell/AppDelegate.h"
#include "ui/ApplyAppearance.h"
#include "widgets/WebEngineSandbox.h"
#include "widgets/WidgetHost.h"
#include "widgets/WidgetWebView.h"

#include <QColor>
#include <QDir>
#include <QGuiApplication>
#include <QHash>
#include <QPointer>
#include <QScreen>
#include <QWebEngineView>
#include <QWindow>

#include <unistd.h>

#include <optional>

namespace lumenfly::test {

namespace {

using namespace std::chrono_literals;

// Light and dark: the pages follow the panel's look as it is when the first of them starts.
class WidgetsOnX11 : public ServedApplicationTest, public testing::WithParamInterface<Appearance> {};

// The web engine's processes below ours, each with its parent.
QHash<qint64, qint64> engineProcesses()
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
    QHash<qint64, qint64> ours;
    for (qint64 pid : std::as_const(engine))
        for (qint64 ancestor = parents.value(pid); ancestor > 1; ancestor = parents.value(ancestor))
            if (ancestor == getpid()) {
                ours.insert(pid, parents.value(pid));
                break;
            }
    return ours;
}

// The renderers: the engine's processes its zygotes forked (they keep a zygote's command line).
int rendererProcesses()
{
    const auto engine = engineProcesses();
    return int(std::ranges::count_if(engine.values(), [](qint64 parent) { return parent != getpid(); }));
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
            if (auto* shown = barsView ? barsView->findChild<QWebEngineView*>() : nullptr)
                shown->page()->runJavaScript(QStringLiteral("document.querySelector('#row-cpu .value').textContent"),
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

// What a page's script gives back, once the page has answered.
QString evaluated(WidgetHost& host, const QString& script)
{
    const auto answer = std::make_shared<std::optional<QString>>();
    spinUntil(
        [&] {
            QWebEngineView* shown = host.webView() ? host.webView()->findChild<QWebEngineView*>() : nullptr;
            if (shown && shown->page() && !answer->has_value())
                shown->page()->runJavaScript(script, [answer](const QVariant& value) { *answer = value.toString(); });
            return answer->has_value() && !(*answer)->isEmpty();
        },
        20s);
    return answer->value_or(QString());
}

// The lightness of the text colour a page's body has now.
int bodyTextLightness(WidgetHost& host)
{
    const QString color = evaluated(host, QStringLiteral("getComputedStyle(document.body).color"));
    const auto parts = QString(color).remove(QStringLiteral("rgba(")).remove(QStringLiteral("rgb(")).remove(u')').split(u',');
    if (parts.size() < 3)
        return -1;
    return QColor(parts[0].trimmed().toInt(), parts[1].trimmed().toInt(), parts[2].trimmed().toInt()).lightness();
}

// Pages started in one look follow the other when the user switches, the running ones and those
// started after; their day names are in the language the user chose for the application.
TEST_P(WidgetsOnX11, ThePagesFollowAChangeOfLookAndTheApplicationsLanguage)
{
    ConfigurationStore& store = *application->scene().delegate().store();
    AppLanguage::setCurrent(application->platform().platform().defaults.standard(), AppLanguage::de);
    store.preferences().appearance = GetParam();
    applyAppearance(GetParam());
    store.activeTab()->rows = {std::make_shared<TabRow>(TabRowType::widgets)};
    store.save();
    coordinator()->registry().reload();
    const auto pages = [&] {
        std::vector<std::shared_ptr<WidgetHost>> found;
        const auto& providers = coordinator()->registry().providers();
        if (auto* row = providers.empty() ? nullptr : dynamic_cast<WidgetsProvider*>(providers.front().get()))
            for (const RowItem& item : row->items())
                if (auto host = row->host(item.id))
                    found.push_back(host);
        return found;
    };
    coordinator()->toggle();
    ASSERT_TRUE(spinUntil([&] {
        const auto live = pages();
        return live.size() == 3 && std::ranges::all_of(live, [](const auto& host) { return host->didRenderLive(); });
    }, 60s));
    const auto live = pages();
    const auto found = std::ranges::find_if(live, [](const auto& host) { return host->name() == QStringLiteral("calendar-week"); });
    ASSERT_NE(found, live.end());
    auto page = *found;

    // Monday first, in German.
    const QString monday = evaluated(*page, QStringLiteral("document.querySelector('.weekday').textContent"));
    EXPECT_TRUE(monday.startsWith(QStringLiteral("Mo")) && monday != QStringLiteral("Mon")) << monday.toStdString();

    const bool startedDark = GetParam() == Appearance::dark;
    EXPECT_EQ(bodyTextLightness(*page) > 128, startedDark) << "the page's text in the look it started in";
    const Appearance other = startedDark ? Appearance::light : Appearance::dark;
    store.preferences().appearance = other;
    applyAppearance(other);
    for (const auto& running : live) {
        SCOPED_TRACE(running->name().toStdString());
        EXPECT_TRUE(spinUntil([&] { return (bodyTextLightness(*running) > 128) == !startedDark; }, 20s)) << "the running page";
    }
    QGuiApplication::primaryScreen()->grabWindow(0).save(
        QStringLiteral(LUMENFLY_SCREENSHOTS "/widgets-on-x11-%1-then-%2.png").arg(rawValue(GetParam()), rawValue(other)));

    page->reload();
    ASSERT_TRUE(spinUntil([&] { return page->webView() && page->didRenderLive(); }, 60s));
    EXPECT_TRUE(spinUntil([&] { return (bodyTextLightness(*page) > 128) == !startedDark; }, 20s)) << "a page started after the change";
    coordinator()->hide();
    AppLanguage::setCurrent(application->platform().platform().defaults.standard(), AppLanguage::system);
}

// The whole application as a user starts it where the web engine cannot sandbox its pages (as
// root, as the test machines run): the variable every other test sets is a user's choice, unset here.
class WidgetsWithoutSandboxOnX11 : public ServedApplicationTest {
protected:
    void SetUp() override
    {
        hadChoice = qEnvironmentVariableIsSet(disableSandbox);
        choice = qgetenv(disableSandbox);
        qunsetenv(disableSandbox);
        sandbox = WebEngineSandbox::ofThisProcess();
        if (WebEngineSandbox::letsPagesRun(sandbox))
            GTEST_SKIP() << "the web engine can sandbox its pages here";
        ServedApplicationTest::SetUp();
    }
    void TearDown() override
    {
        ServedApplicationTest::TearDown();
        if (hadChoice)
            qputenv(disableSandbox, choice);
    }
    // Quits and starts again, reading what was saved.
    void restart()
    {
        application.reset();
        ServedApplicationTest::SetUp();
    }

    static constexpr const char* disableSandbox = "QTWEBENGINE_DISABLE_SANDBOX";
    bool hadChoice = false;
    QByteArray choice;
    WebEngineSandbox::State sandbox = WebEngineSandbox::State::available;
};

// Started three times with a saved widgets row, the panel opened each time: the row's tiles say
// why they show no page, no engine starts, and the application lives on.
TEST_F(WidgetsWithoutSandboxOnX11, ASavedWidgetsRowSaysWhyItShowsNoPagesAndTheApplicationLives)
{
    {
        ConfigurationStore& store = *application->scene().delegate().store();
        store.activeTab()->rows = {std::make_shared<TabRow>(TabRowType::widgets)};
        store.save();
        coordinator()->registry().reload();
    }
    for (int start = 1; start <= 3; ++start) {
        SCOPED_TRACE(testing::Message() << "start " << start);
        if (start > 1)
            restart();
        coordinator()->toggle();
        const auto shownTiles = [] {
            std::vector<WidgetTile*> tiles;
            // Not a QObject of its own type: found among the panel's widgets.
            if (OverlayView* panel = openPanelView())
                for (QWidget* widget : panel->findChildren<QWidget*>())
                    if (auto* tile = dynamic_cast<WidgetTile*>(widget); tile && tile->isVisible())
                        tiles.push_back(tile);
            return tiles;
        };
        ASSERT_TRUE(spinUntil([&] { return shownTiles().size() == 3; }, 20s)) << "the three examples in view";
        // Painted, and then every turn of the main queue that painting asked for.
        for (WidgetTile* tile : shownTiles())
            tile->grab();
        bool turned = false;
        QMetaObject::invokeMethod(qApp, [&turned] { turned = true; }, Qt::QueuedConnection);
        ASSERT_TRUE(spinUntil([&] { return turned; }, 20s));

        for (WidgetTile* tile : shownTiles()) {
            SCOPED_TRACE(tile->host()->name().toStdString());
            const QString notice = tile->noticeText();
            EXPECT_FALSE(notice.isEmpty());
            if (sandbox == WebEngineSandbox::State::runningAsRoot) {
                EXPECT_TRUE(notice.contains(QStringLiteral("root"))) << notice.toStdString();
            }
            EXPECT_EQ(tile->accessibleDescription(), notice);
            EXPECT_EQ(tile->host()->webView(), nullptr);
        }
        EXPECT_TRUE(engineProcesses().isEmpty()) << "no web engine started";
        saveScreenshot(QStringLiteral("widgets-without-sandbox-on-x11.png"));
        coordinator()->hide();
        ASSERT_TRUE(spinUntil([] { return openPanelViews().empty(); }, 20s));
        EXPECT_TRUE(coordinator()->isStarted());
    }
}

INSTANTIATE_TEST_SUITE_P(Looks, WidgetsOnX11, testing::Values(Appearance::light, Appearance::dark),
    [](const testing::TestParamInfo<Appearance>& info) { return rawValue(info.param).toStdString(); });

} // namespace

} // namespace lumenfly::test
