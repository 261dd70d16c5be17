/*
 * Decides where a widget page may go: engine navigations and clicked links pass through the same
 * rule, but only linkClicked() can open an address outside.
 */
#include "widgets/WidgetPage.h"

#include "widgets/WidgetScheme.h"

namespace lumenfly {

WidgetPage::WidgetPage(QWebEngineProfile& profile, QString originHost, std::function<void(const QUrl&)> openOutside, QObject* parent)
    : QWebEnginePage(&profile, parent)
    , originHost(std::move(originHost))
    , openOutside(std::move(openOutside))
{
}

WidgetPage::Navigation WidgetPage::decideNavigation(const QUrl& url, const QString& originHost, bool isUserClick)
{
    // Comes first, so a clicked link within the widget gives allow and linkClicked() leaves it
    // alone.
    if (url.scheme() == widgetScheme && url.host() == originHost)
        return Navigation::allow;
    const QString scheme = url.scheme().toLower();
    if (isUserClick && (scheme == QLatin1String("http") || scheme == QLatin1String("https")))
        return Navigation::openOutside;
    return Navigation::cancel;
}

void WidgetPage::linkClicked(const QUrl& url)
{
    if (decideNavigation(url, originHost, true) == Navigation::openOutside && openOutside)
        openOutside(url);
}

bool WidgetPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool)
{
    return decideNavigation(url, originHost, false) == Navigation::allow;
}

// Returning null refuses the new window, so a window.open() in the page gets none.
QWebEnginePage* WidgetPage::createWindow(WebWindowType)
{
    return nullptr;
}

} // namespace lumenfly
