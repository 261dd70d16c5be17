/*
 * Registers the widget scheme with host syntax, so that each widget URL names a host, and with
 * secure-context and CORS treatment.
 */
#include "widgets/WidgetScheme.h"

#include <QWebEngineUrlScheme>

namespace lumenfly {

void registerWidgetScheme()
{
    QWebEngineUrlScheme scheme(widgetScheme.toUtf8());
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(scheme);
}

} // namespace lumenfly
