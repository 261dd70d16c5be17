/*
 * Appends log records to one vector under a mutex, so threads may log while a test reads. Readers
 * hand out copies, not references, so their results stay valid after later writes or a clear().
 */
#include "runtime/LogCaptureSink.h"

#include <algorithm>

namespace lumenfly {

bool LogCaptureSink::isEnabled(const QString&, const QString&, LogType) const
{
    return true;
}

void LogCaptureSink::write(const LogRecord& record)
{
    std::lock_guard lock(mutex);
    captured.push_back(record);
}

std::vector<LogRecord> LogCaptureSink::records() const
{
    // Held until the copy is made, since a concurrent push_back could reallocate the vector in the
    // middle of it.
    std::lock_guard lock(mutex);
    return captured;
}

bool LogCaptureSink::contains(const QString& category, LogType type, const QString& text) const
{
    std::lock_guard lock(mutex);
    return std::ranges::any_of(captured, [&](const LogRecord& record) {
        return record.category == category && record.type == type && record.text == text;
    });
}

std::vector<LogRecord> LogCaptureSink::withFormat(const QString& format) const
{
    std::lock_guard lock(mutex);
    std::vector<LogRecord> found;
    std::ranges::copy_if(captured, std::back_inserter(found),
        [&](const LogRecord& record) { return record.format == format; });
    return found;
}

void LogCaptureSink::clear()
{
    std::lock_guard lock(mutex);
    captured.clear();
}

} // namespace lumenfly
