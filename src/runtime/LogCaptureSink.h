#pragma once

#include "runtime/LogSink.h"

#include <mutex>
#include <vector>

namespace lumenfly {

// Keeps every message, in the clear and with each argument's privacy, for tests to inspect.
// Install it with ScopedLogSink.
class LogCaptureSink final : public LogSink {
public:
    bool isEnabled(const QString& subsystem, const QString& category, LogType type) const override;
    void write(const LogRecord& record) override;

    std::vector<LogRecord> records() const;
    // Whether a message of `category` at `type` reads exactly `text` with its arguments in the clear.
    bool contains(const QString& category, LogType type, const QString& text) const;
    // The messages written with `format`, oldest first.
    std::vector<LogRecord> withFormat(const QString& format) const;
    void clear();

private:
    mutable std::mutex mutex;
    std::vector<LogRecord> captured;
};

} // namespace lumenfly
