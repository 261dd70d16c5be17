#pragma once

#include "runtime/Awaitables.h"
#include "runtime/CompletionAwaiter.h"
#include "runtime/LogCaptureSink.h"
#include "runtime/QtExecutor.h"
#include "support/EventLoop.h"
#include "support/FixtureFiles.h"
#include "widgets/WebWidgetEngine.h"
#include "widgets/WidgetHost.h"
#include "widgets/WidgetPluginBridge.h"
#include "widgets/WidgetWeb.h"
#include "widgets/WidgetWebView.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QTemporaryDir>
#include <QWebEnginePage>

#include <chrono>

namespace lumenfly::test {

// A plugin bridge that answers each name as the test says, after the delay the test gives it.
class ScriptedBridge final : public WidgetPluginBridge {
public:
    explicit ScriptedBridge(Executor& executor) : executor(executor) { }

    QCoro::Task<WidgetPluginResult> pluginOutput(QString name) override
    {
        asked.push_back(name);
        if (const Seconds delay = delays.value(name, Seconds(0)); delay > Seconds(0)) {
            auto pause = sleepFor(executor, delay);
            co_await pause;
        }
        if (held.contains(name)) {
            CompletionAwaiter<bool> release(executor, [this](CompletionAwaiter<bool>::Deliver deliver) { waiting.push_back(std::move(deliver)); });
            co_await release;
        }
        co_return answers.value(name, WidgetPluginResult {WidgetPluginResult::Status::notFound, {}});
    }
    // Answers the requests of held names asked so far.
    void releaseHeld()
    {
        for (auto& deliver : std::exchange(waiting, {}))
            deliver(true);
    }
    std::shared_ptr<WidgetPluginRefreshToken> addRefreshListener(WidgetPluginRefreshListener added) override
    {
        if (!givesRefreshes)
            return nullptr;
        listener = std::move(added);
        auto token = std::make_shared<WidgetPluginRefreshToken>();
        subscription = token;
        return token;
    }
    // What a run of the plugin would tell every subscriber.
    void refresh(const QString& name, const PluginOutput& output) const
    {
        if (!subscription.expired() && listener)
            listener(name, output);
    }

    Executor& executor;
    bool givesRefreshes = true;
    QHash<QString, WidgetPluginResult> answers;
    QHash<QString, Seconds> delays;
    // Names answered only at releaseHeld().
    QSet<QString> held;
    std::vector<CompletionAwaiter<bool>::Deliver> waiting;
    std::vector<QString> asked;
    WidgetPluginRefreshListener listener;
    std::weak_ptr<WidgetPluginRefreshToken> subscription;
};

// Real pages on the offscreen platform: a fresh profile, temporary widget folders, a bridge the
// test scripts and the log's lines.
// What takes a page's input: the last of the focus proxies.
inline QWidget* inputOf(QWidget* view)
{
    while (view->focusProxy())
        view = view->focusProxy();
    return view;
}

class WebWidgetTest : public testing::Test {
protected:
    static constexpr std::chrono::milliseconds patience {20000};

    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        // Pages are made only once the sandbox check, run on a worker, has answered.
        ASSERT_TRUE(spinUntil([&] { return web.sandbox() != WebEngineSandbox::State::checking; }, patience));
        ASSERT_TRUE(web.canShowPages()) << "the web tests turn the engine's sandbox off themselves";
    }
    void TearDown() override
    {
        bridge.releaseHeld();
        hosts.clear();
        // What the hosts let go of goes before the profile does.
        spinUntil([] { return false; }, std::chrono::milliseconds(1));
    }

    // A widget folder holding the files, named by their relative paths; its path links resolved.
    QString makeWidget(const QString& name, const std::vector<std::pair<QString, QByteArray>>& files)
    {
        for (const auto& [relative, contents] : files)
            writeFile(root.filePath(name + u'/' + relative), contents);
        return QFileInfo(root.filePath(name)).canonicalFilePath();
    }
    std::shared_ptr<WidgetHost> makeHost(const QString& folder)
    {
        auto host = std::make_shared<WidgetHost>(QStringLiteral("widget-") + folder, QFileInfo(folder).fileName(), folder, bridge, web);
        hosts.push_back(host);
        return host;
    }
    // The host's page, shown at a tile's size, once it has rendered.
    WidgetWebView* showLive(WidgetHost& host, QSize size = QSize(240, 160))
    {
        auto* view = host.makeWebView();
        view->resize(size);
        view->show();
        EXPECT_TRUE(spinUntil([&] { return host.didRenderLive(); }, patience)) << host.folder().toStdString();
        return view;
    }
    static QWebEnginePage* pageOf(const WidgetWebView* view) { return WebWidgetEngine::pageOf(*view); }
    // The value of a script in the page's own world, once it is not undefined.
    QVariant valueOf(QWebEnginePage* page, const QString& script)
    {
        QVariant value;
        bool isReady = false;
        spinUntil([&] {
            if (!isReady) {
                isReady = true;
                page->runJavaScript(script, [&](const QVariant& answer) {
                    if (answer.isValid())
                        value = answer;
                    else
                        isReady = false;
                });
            }
            return value.isValid();
        }, patience);
        return value;
    }
    // After the page's next two frames, so what it drew has reached the view.
    void waitForPaint(QWebEnginePage* page)
    {
        run(page, QStringLiteral("window.painted = undefined; requestAnimationFrame(function () { requestAnimationFrame(function () { window.painted = true; }); });"));
        valueOf(page, QStringLiteral("window.painted"));
    }
    void run(QWebEnginePage* page, const QString& script)
    {
        bool isDone = false;
        page->runJavaScript(script, [&](const QVariant&) { isDone = true; });
        EXPECT_TRUE(spinUntil([&] { return isDone; }, patience));
    }

    QTemporaryDir root;
    LogCaptureSink logs;
    ScopedLogSink capturing {logs};
    QtExecutor executor;
    ScriptedBridge bridge {executor};
    WidgetWeb web {executor};
    std::vector<std::shared_ptr<WidgetHost>> hosts;
};

} // namespace lumenfly::test
