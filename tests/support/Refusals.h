#pragma once

#include "runtime/LogCaptureSink.h"
#include "support/NotRegularFiles.h"

#include <QString>

namespace lumenfly::test {

// What the log says a refused file is.
inline QString refusedKind(SpecialFile kind)
{
    switch (kind) {
    case SpecialFile::fifo:
    case SpecialFile::linkToFifo:
        return QStringLiteral("a FIFO");
    case SpecialFile::socket:
        return QStringLiteral("a socket");
    case SpecialFile::characterDevice:
        return QStringLiteral("a character device");
    }
    return {};
}

// The reasons logged for refusing to read `path`, one per refusal.
inline QStringList refusalsOf(const LogCaptureSink& logs, const QString& path)
{
    QStringList reasons;
    for (const LogRecord& record : logs.withFormat(QStringLiteral("Refusing to read %{public}s: %{public}s"))) {
        if (record.arguments.size() == 2 && record.arguments[0].text == path)
            reasons.append(record.arguments[1].text);
    }
    return reasons;
}

} // namespace lumenfly::test
