#pragma once

#include "runtime/LogCaptureSink.h"
#include "support/NotRegularFiles.h"
#include "support/TemporaryHome.h"
#include "support/WithinBound.h"

#include <QDir>
#include <QFileInfo>

#include <QString>

#include <functional>
#include <span>
#include <string>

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

// A file of the user's that something reads, and what reading it comes to, in a word.
struct NotRegularReader {
    const char* name;
    std::function<QString(const TemporaryHome& home)> path;
    std::function<QString(const TemporaryHome& home)> read;
    // What reading comes to when the file is not there.
    QString withoutTheFile;
};

// Each kind of file that is not a regular file where each reader expects one: the read ends as
// without the file, bounded, and the refusal is logged once.
inline void expectEachRefusedWithoutWaiting(std::span<const NotRegularReader> readers)
{
    for (const NotRegularReader& reader : readers) {
        for (const auto& c : specialFileCases()) {
            SCOPED_TRACE(std::string(reader.name) + " as " + c.name);
            TemporaryHome home;
            const QString path = reader.path(home);
            ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
            makeSpecialFile(c.kind, path);
            LogCaptureSink logs;
            ScopedLogSink capture(logs);
            EXPECT_EQ(withinBound([&] { return reader.read(home); }), reader.withoutTheFile);
            EXPECT_EQ(refusalsOf(logs, path), QStringList {refusedKind(c.kind)});
        }
    }
}

} // namespace lumenfly::test
