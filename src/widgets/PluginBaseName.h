#pragma once

#include <QString>
#include <QStringView>

namespace lumenfly {

// The name a widget page may use for a plugin file: "cpu.10s.sh" and "cpu.sh" are both "cpu".
// An interval part is dropped together with the extension; otherwise only the extension goes.
QString pluginBaseName(QStringView fileName);

} // namespace lumenfly
