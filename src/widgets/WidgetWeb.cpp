#include "widgets/WidgetWeb.h"

#include <QWebEngineProfile>

namespace lumenfly {

class WidgetSchemeHandler {};

WidgetWeb::WidgetWeb(Executor& executor)
    : workers(&executor)
{
}

WidgetWeb::~WidgetWeb() = default;

// TODO(widgets): off the record, with the scheme handler installed.
QWebEngineProfile& WidgetWeb::profile()
{
    if (!webProfile)
        webProfile = std::make_unique<QWebEngineProfile>();
    return *webProfile;
}

std::shared_ptr<void> WidgetWeb::serve(const QString& originHost, const QString& folder)
{
    origins->insert(originHost, folder);
    return std::shared_ptr<void>(nullptr, [weak = std::weak_ptr(origins), originHost](void*) {
        if (auto live = weak.lock())
            live->remove(originHost);
    });
}

QString WidgetWeb::folderOf(const QString& originHost) const
{
    return origins->value(originHost);
}

} // namespace lumenfly
