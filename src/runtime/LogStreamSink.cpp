/*
 * Builds the whole line as UTF-8 before taking the mutex, then writes and flushes it under the
 * lock, so messages from several threads never mix within a line and formatting holds nobody up.
 */
#include "runtime/LogStreamSink.h"

#include <QtGlobal>

namespace lumenfly {

// Only the exact value "1" turns debug messages on; "true" or an unset variable leaves them off.
LogStreamSink::LogStreamSink(std::ostream& stream)
    : stream(stream)
    , isDebugEnabled(qgetenv("LUMENFLY_DEBUG_LOG") == "1")
{
}

bool LogStreamSink::isEnabled(const QString&, const QString&, LogType type) const
{
    return type != LogType::debug || isDebugEnabled;
}

void LogStreamSink::write(const LogRecord& record)
{
    QString text = record.redactedText;
    // A message that spans lines would read as several messages in the journal.
    text.replace(QLatin1Char('\n'), QLatin1String("\\n")).replace(QLatin1Char('\r'), QLatin1String("\\r"));
    const QString line = QLatin1Char('[') + record.subsystem + QLatin1Char(':') + record.category
        + QLatin1String("] ") + logTypeName(record.type) + QLatin1String(": ") + text + QLatin1Char('\n');
    const QByteArray bytes = line.toUtf8();

    std::lock_guard lock(mutex);
    stream.write(bytes.constData(), bytes.size());
    stream.flush();
}

} // namespace lumenfly
