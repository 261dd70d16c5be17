#pragma once

#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

namespace lumenfly {

class Executor;
class WidgetHost;
class WidgetWebView;
struct PluginOutput;

// What the web engine does for widget pages. It lives in a module of its own that is loaded when
// the first page is made (WidgetEngineModule), so a process that shows no widget page never maps
// the engine nor makes an OpenGL context. Main thread only.
class WidgetEngine {
public:
    struct Setup {
        // Files are read on its blocking pool; it outlives the engine.
        Executor& executor;
        // The folder a live widget origin serves, or "".
        std::function<QString(const QString& originHost)> folderOf;
        // How a web link the user clicked in a page opens.
        std::function<void(const QUrl&)> openOutside;
        // The application's language ("pt-BR") now, which pages read as the browser's.
        std::function<QString()> language;
    };
    using Make = std::function<std::unique_ptr<WidgetEngine>(const Setup&)>;

    virtual ~WidgetEngine() = default;

    // Fills `view` with the host's page and starts loading `url`; `onLoaded` after each load that
    // succeeded.
    virtual void openPage(WidgetWebView& view, const std::weak_ptr<WidgetHost>& host, const QUrl& url,
        std::function<void()> onLoaded) = 0;
    virtual void reload(WidgetWebView& view) = 0;
    // Hands a plugin's fresh output to the page in the view.
    virtual void deliverRefresh(WidgetWebView& view, const QString& pluginName, const PluginOutput& output) = 0;
    // The application's look changed: the page in the view and pages made from now on follow it.
    virtual void followLook(WidgetWebView& view) = 0;
};

} // namespace lumenfly
