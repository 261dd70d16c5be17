#include "widgets/WidgetWeb.h"

#include "runtime/Executor.h"
#include "widgets/WidgetJSBridge.h"
#include "widgets/WidgetLook.h"
#include "widgets/WidgetScheme.h"
#include "widgets/WidgetSchemeHandler.h"
#include "widgets/WidgetWebView.h"

#include <QGuiApplication>
#include <QPalette>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScriptCollection>

namespace lumenfly {

namespace {

bool isDarkLook()
{
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
}

} // namespace

WidgetWeb::WidgetWeb(Executor& executor, SandboxCheck sandboxCheck)
    : workers(&executor)
    , sandboxCheck(std::move(sandboxCheck))
{
}

WidgetWeb::~WidgetWeb()
{
    for (const auto& view : std::as_const(views))
        delete view.data();
}

WebEngineSandbox::State WidgetWeb::sandbox()
{
    if (!isSandboxChecked) {
        isSandboxChecked = true;
        workers->blockingPool().post([check = sandboxCheck ? sandboxCheck : &WebEngineSandbox::ofThisProcess, &main = workers->main(),
                                         state = std::weak_ptr(sandboxState)] {
            const WebEngineSandbox::State answer = check();
            main.post([state, answer] {
                if (auto live = state.lock())
                    live->set(answer);
            });
        });
    }
    return *sandboxState;
}

QWebEngineProfile& WidgetWeb::profile()
{
    Q_ASSERT(canShowPages());
    if (!webProfile) {
        // Pages follow the panel's light or dark look through prefers-color-scheme. The engine
        // reads its switches once, when it starts with this first profile; a later change of
        // look reaches the pages through their style sheets.
        engineLooksDark = looksDark = isDarkLook();
        QByteArray switches = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
        switches += engineLooksDark ? " --blink-settings=preferredColorScheme=0" : " --blink-settings=preferredColorScheme=1";
        if (language)
            switches += " --lang=" + language().toLatin1();
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", switches.trimmed());
        // No storage name: nothing of the pages is kept on disk.
        webProfile = std::make_unique<QWebEngineProfile>();
        auto* handler = new WidgetSchemeHandler(*workers, [origins = std::weak_ptr(origins)](const QString& originHost) {
            auto live = origins.lock();
            return live ? live->value(originHost).folder : QString();
        }, webProfile.get());
        webProfile->installUrlSchemeHandler(widgetScheme.toUtf8(), handler);
        webProfile->scripts()->insert(WidgetJSBridge::pageScript());
        webProfile->scripts()->insert(WidgetJSBridge::courierScript());
        webProfile->scripts()->insert(WidgetLook::script(engineLooksDark, looksDark));
    } else if (isDarkLook() != looksDark) {
        followLook();
    }
    // Each new page reads the language of the moment.
    if (language)
        webProfile->setHttpAcceptLanguage(language());
    return *webProfile;
}

void WidgetWeb::followLook()
{
    const bool isDark = isDarkLook();
    if (!webProfile || isDark == looksDark)
        return;
    looksDark = isDark;
    for (const QWebEngineScript& old : webProfile->scripts()->find(WidgetLook::script(false, false).name()))
        webProfile->scripts()->remove(old);
    webProfile->scripts()->insert(WidgetLook::script(engineLooksDark, looksDark));
    for (const auto& view : std::as_const(views))
        if (view && view->page())
            view->page()->runJavaScript(WidgetLook::switchScript(looksDark), WidgetLook::world);
}

std::shared_ptr<void> WidgetWeb::serve(const QString& originHost, const QString& folder)
{
    Served& served = (*origins)[originHost];
    served.folder = folder;
    ++served.hosts;
    // Several hosts of one folder share its origin: it goes with the last of them.
    return std::shared_ptr<void>(nullptr, [weak = std::weak_ptr(origins), originHost](void*) {
        auto live = weak.lock();
        if (!live)
            return;
        if (auto found = live->find(originHost); found != live->end() && --found->hosts <= 0)
            live->erase(found);
    });
}

QString WidgetWeb::folderOf(const QString& originHost) const
{
    return origins->value(originHost).folder;
}

void WidgetWeb::openOutside(const QUrl& url) const
{
    if (urlOpener)
        urlOpener(url);
}

void WidgetWeb::adopt(WidgetWebView& view)
{
    // Views are all there is to hear a change of look by while pages live; the next page asks anew.
    view.onLookChange = [this] { followLook(); };
    views.removeAll(QPointer<WidgetWebView>());
    views.append(QPointer(&view));
}

std::function<void(const QString&, const QImage&)> WidgetWeb::pictureKeeper() const
{
    return [weak = std::weak_ptr(pictures)](const QString& file, const QImage& picture) {
        if (auto kept = weak.lock())
            kept->insert(file, picture);
    };
}

} // namespace lumenfly
