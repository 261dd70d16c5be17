#pragma once

#include "widgets/WidgetEngine.h"

#include <memory>

class QWebEngineProfile;
class QWebEnginePage;

namespace lumenfly {

// Widget pages on Qt WebEngine: one off-the-record profile, made with the engine, whose scheme
// handler serves each live widget's folder by its origin. Main thread only.
class WebWidgetEngine final : public WidgetEngine {
public:
    explicit WebWidgetEngine(const Setup& setup);
    ~WebWidgetEngine() override;

    // Makes the engine from this program instead of the module: for programs that link it in.
    static void useLinkedIn();

    void openPage(WidgetWebView& view, const std::weak_ptr<WidgetHost>& host, const QUrl& url, std::function<void()> onLoaded) override;
    void reload(WidgetWebView& view) override;
    void deliverRefresh(WidgetWebView& view, const QString& pluginName, const PluginOutput& output) override;
    void followLook(WidgetWebView& view) override;

    QWebEngineProfile& profile() const { return *webProfile; }
    // The page shown in a view, or null before openPage().
    static QWebEnginePage* pageOf(const WidgetWebView& view);

private:
    // Turns the script every new page starts with to the look now.
    void keepLook();

    std::unique_ptr<QWebEngineProfile> webProfile;
    std::function<void(const QUrl&)> openOutside;
    std::function<QString()> language;
    // The look the engine answers prefers-color-scheme with for as long as it runs, and the look now.
    bool engineLooksDark = false;
    bool looksDark = false;
};

} // namespace lumenfly
