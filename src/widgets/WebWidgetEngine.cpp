/*
 * Runs widget pages on Qt WebEngine through one profile, whose scheme handler and scripts all of
 * them share. The constructor must finish the engine's switches before it makes that profile.
 * openPage() then gives a view its page view, page and channel, and the later calls find the page
 * again through the view's children, so no table of pages is kept. openPage() and followLook()
 * first bring the profile's look script up to date, so documents loaded afterwards start with the
 * look of the moment.
 */
#include "widgets/WebWidgetEngine.h"

#include "runtime/Executor.h"
#include "widgets/WidgetEngineModule.h"
#include "widgets/WidgetJSBridge.h"
#include "widgets/WidgetLook.h"
#include "widgets/WidgetPage.h"
#include "widgets/WidgetPageView.h"
#include "widgets/WidgetScheme.h"
#include "widgets/WidgetSchemeHandler.h"
#include "widgets/WidgetWebView.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPalette>
#include <QPointer>
#include <QWebChannel>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineUrlScheme>

namespace lumenfly {

namespace {

WidgetPageView* pageViewOf(const WidgetWebView& view)
{
    // A null name matches any object name, so the type alone decides; a view without a page yet
    // gives null.
    return view.findChild<WidgetPageView*>(QString(), Qt::FindDirectChildrenOnly);
}

bool isDarkLook()
{
    // Lightness runs from 0 to 255, so a window colour of #202020 (32) counts as dark and #f0f0f0
    // (240) as light.
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
}

} // namespace

WebWidgetEngine::WebWidgetEngine(const Setup& setup)
{
    // The engine reads the schemes and its switches once, when it starts with this first profile.
    if (QWebEngineUrlScheme::schemeByName(widgetScheme.toUtf8()).name().isEmpty())
        registerWidgetScheme();
    // Pages follow the panel's light or dark look through prefers-color-scheme; a later change of
    // look reaches them through their style sheets.
    engineLooksDark = looksDark = isDarkLook();
    // The function is kept, not its answer: it is asked here for the start switch and again for
    // each page opened.
    language = setup.language;
    QByteArray switches = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    switches += engineLooksDark ? " --blink-settings=preferredColorScheme=0" : " --blink-settings=preferredColorScheme=1";
    if (const QString code = language ? language() : QString(); !code.isEmpty())
        switches += " --lang=" + code.toLatin1();
    // Switches already in the variable stay in front of ours; when it was empty the text begins
    // with a blank, which trimmed() drops.
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", switches.trimmed());
    // No storage name: nothing of the pages is kept on disk.
    webProfile = std::make_unique<QWebEngineProfile>();
    auto* handler = new WidgetSchemeHandler(setup.executor, setup.folderOf, webProfile.get());
    webProfile->installUrlSchemeHandler(widgetScheme.toUtf8(), handler);
    webProfile->scripts()->insert(WidgetJSBridge::pageScript());
    webProfile->scripts()->insert(WidgetJSBridge::courierScript());
    webProfile->scripts()->insert(WidgetLook::script(engineLooksDark, looksDark));
    openOutside = setup.openOutside;
}

WebWidgetEngine::~WebWidgetEngine() = default;

void WebWidgetEngine::useLinkedIn()
{
    WidgetEngineModule::use([](const Setup& setup) { return std::make_unique<WebWidgetEngine>(setup); });
}

void WebWidgetEngine::openPage(WidgetWebView& view, const std::weak_ptr<WidgetHost>& host, const QUrl& url, std::function<void()> onLoaded)
{
    keepLook();
    // Each new page reads the language of the moment.
    if (const QString code = language ? language() : QString(); !code.isEmpty())
        webProfile->setHttpAcceptLanguage(code);
    auto* shown = new WidgetPageView(view);
    auto* layout = new QHBoxLayout(&view);
    layout->setContentsMargins(0, 0, 0, 0);
    // Adding it to the view's layout makes the page view a direct child of the view, which is
    // where pageViewOf() looks.
    layout->addWidget(shown);
    view.setFocusProxy(shown);
    auto* page = new WidgetPage(*webProfile, url.host(), openOutside, shown);
    // Where the page paints nothing the tile's picture shows through.
    page->setBackgroundColor(Qt::transparent);
    // The page owns the channel, and the bridge gets the host only as a weak pointer, so an open
    // page does not keep its host alive.
    auto* channel = new QWebChannel(page);
    channel->registerObject(WidgetJSBridge::channelName, new WidgetJSBridge(host, *page));
    // In this world the channel's transport stays out of reach of the page's own scripts, which
    // run in the main world.
    page->setWebChannel(channel, QWebEngineScript::ApplicationWorld);
    shown->setPage(page);
    // Connected before load() so that no result is missed. The signal comes again after a reload,
    // so onLoaded runs once for each successful load, and the connection ends with the page.
    QObject::connect(page, &QWebEnginePage::loadFinished, page, [onLoaded = std::move(onLoaded)](bool ok) {
        if (ok)
            onLoaded();
    });
    page->load(url);
}

void WebWidgetEngine::reload(WidgetWebView& view)
{
    if (auto* shown = pageViewOf(view))
        shown->reload();
}

void WebWidgetEngine::deliverRefresh(WidgetWebView& view, const QString& pluginName, const PluginOutput& output)
{
    if (auto* page = pageOf(view))
        page->runJavaScript(WidgetJSBridge::refreshScript(pluginName, output), QWebEngineScript::MainWorld);
}

void WebWidgetEngine::followLook(WidgetWebView& view)
{
    // The profile's script serves documents loaded later; the script run below switches the one
    // already open.
    keepLook();
    if (auto* page = pageOf(view))
        page->runJavaScript(WidgetLook::switchScript(looksDark), WidgetLook::world);
}

void WebWidgetEngine::keepLook()
{
    if (const bool isDark = isDarkLook(); isDark != looksDark) {
        looksDark = isDark;
        // Scripts are found by name, so this relies on the name being the same for either look.
        // Without the removal new pages would run the old script as well as the new one.
        for (const QWebEngineScript& old : webProfile->scripts()->find(WidgetLook::script(false, false).name()))
            webProfile->scripts()->remove(old);
        webProfile->scripts()->insert(WidgetLook::script(engineLooksDark, looksDark));
    }
}

QWebEnginePage* WebWidgetEngine::pageOf(const WidgetWebView& view)
{
    auto* shown = pageViewOf(view);
    return shown ? shown->page() : nullptr;
}

} // namespace lumenfly
