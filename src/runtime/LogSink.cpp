/*
 * Chooses where log messages go: an atomic pointer holds the installed sink, and while it is null
 * a stderr sink made on first use stands in.
 */
#include "runtime/LogSink.h"

#include "runtime/LogStreamSink.h"

#include <atomic>
#include <iostream>

namespace lumenfly {
namespace {

std::atomic<LogSink*> installedSink {nullptr};

LogSink& productionSink()
{
    // Never destroyed: loggers may still write while statics are torn down.
    static auto* sink = new LogStreamSink(std::cerr);
    return *sink;
}

} // namespace

QString logTypeName(LogType type)
{
    switch (type) {
    case LogType::debug:
        return QStringLiteral("debug");
    case LogType::info:
        return QStringLiteral("info");
    case LogType::notice:
        return QStringLiteral("default");
    case LogType::error:
        return QStringLiteral("error");
    }
    return QStringLiteral("default");
}

bool LogRecord::Argument::isRedacted() const
{
    // Under automatic privacy only text is hidden; other arguments stay readable.
    return privacy == LogPrivacy::privateValue || (privacy == LogPrivacy::automatic && isText);
}

LogSink& logSink()
{
    LogSink* sink = installedSink.load(std::memory_order_acquire);
    return sink ? *sink : productionSink();
}

// Returns the previous sink, null if none, so the caller can restore it; the pointer is not owned
// here.
LogSink* setLogSink(LogSink* sink)
{
    return installedSink.exchange(sink, std::memory_order_acq_rel);
}

} // namespace lumenfly
