#pragma once

#include "runtime/LogSink.h"

#include <mutex>
#include <ostream>

namespace lumenfly {

// The production sink: one line per message on a stream, stderr in the app. The journal stores
// stderr, so redacted arguments read "<private>" there.
class LogStreamSink final : public LogSink {
public:
    // Debug messages are written only when LUMENFLY_DEBUG_LOG=1 at construction.
    explicit LogStreamSink(std::ostream& stream);

    bool isEnabled(const QString& subsystem, const QString& category, LogType type) const override;
    void write(const LogRecord& record) override;

private:
    std::mutex mutex;
    std::ostream& stream;
    bool isDebugEnabled;
};

} // namespace lumenfly
