#pragma once

#include <QString>

namespace lumenfly {

inline const QString widgetScheme = QStringLiteral("lumenfly-widget");

// Once per process, before the QApplication is made.
void registerWidgetScheme();

} // namespace lumenfly
