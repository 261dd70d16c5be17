#pragma once

#include "runtime/LogSink.h"

#include <QString>

#include <initializer_list>

namespace lumenfly {

// The unified-log handle for one (subsystem, category) pair. Immutable, usable from any thread.
//
// Formats are os_log's: "%s", "%{public}s", "%{private}s", "%@", "%d", "%ld", "%lld",
// "%{bool}d", "%{bool,public}d", "%.1f", "%%". Nothing is formatted when the sink has the level
// disabled. A bad format never throws: a specifier without an argument, or one not understood,
// reads "<?>".
struct SystemLogger {
    QString subsystem;
    QString category;

    void log(LogType type, const char* format, std::initializer_list<LogArgument> arguments = {}) const noexcept;
    void debug(const char* format, std::initializer_list<LogArgument> arguments = {}) const noexcept;
    void info(const char* format, std::initializer_list<LogArgument> arguments = {}) const noexcept;
    void error(const char* format, std::initializer_list<LogArgument> arguments = {}) const noexcept;
};

// The application's loggers, all under the subsystem LUMENFLY_BUNDLE_ID. Each is made on its
// first use, once per process.
namespace AppLog {

SystemLogger make(const QString& category);

const SystemLogger& hotkey();
const SystemLogger& overlay();
const SystemLogger& permissions();
const SystemLogger& persistence();
const SystemLogger& preview();
const SystemLogger& providers();
const SystemLogger& coordinator();
const SystemLogger& search();

} // namespace AppLog
} // namespace lumenfly
