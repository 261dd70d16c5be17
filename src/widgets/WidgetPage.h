#pragma once

#include <QString>
#include <QUrl>
#include <QWebEnginePage>

#include <functional>

namespace lumenfly {

// The page of one widget: it may navigate only within its own origin, opens no windows, and
// sends web links the user clicks to the desktop's browser. Main thread only.
class WidgetPage final : public QWebEnginePage {
    Q_OBJECT

public:
    enum class Navigation { allow, cancel, openOutside };

    // `openOutside` opens a clicked web link outside the panel.
    WidgetPage(QWebEngineProfile& profile, QString originHost, std::function<void(const QUrl&)> openOutside, QObject* parent);

    // Only the widget's own origin is allowed; an http or https link the user clicked opens
    // outside; everything else is cancelled without a trace.
    static Navigation decideNavigation(const QUrl& url, const QString& originHost, bool isUserClick);

    // A link the user clicked (a trusted click the page did not handle), told by the bridge's
    // isolated script, which keeps the page from following it.
    void linkClicked(const QUrl& url);

protected:
    // Chromium reports a location set by script as a clicked link as well, so the type given
    // here never counts as a click.
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;

private:
    const QString originHost;
    std::function<void(const QUrl&)> openOutside;
};

} // namespace lumenfly
