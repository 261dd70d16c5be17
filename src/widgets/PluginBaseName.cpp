#include "widgets/PluginBaseName.h"

#include "plugins/PluginInterval.h"

#include <QList>

namespace lumenfly {

QString pluginBaseName(QStringView fileName)
{
    // Empty parts count: "weather.30s." has three.
    const auto parts = fileName.split(u'.');
    if (parts.size() >= 3 && PluginInterval::parse(parts[parts.size() - 2])) {
        const auto intervalStart = parts[parts.size() - 2].data() - fileName.data();
        return fileName.first(intervalStart - 1).toString();
    }
    const auto lastDot = fileName.lastIndexOf(u'.');
    return (lastDot < 0 ? fileName : fileName.first(lastDot)).toString();
}

} // namespace lumenfly
