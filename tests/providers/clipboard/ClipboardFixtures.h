#pragma once

#include "model/Date.h"
#include "platform/sim/SimDesktop.h"
#include "providers/ClipboardEntry.h"
#include "providers/ModelContext.h"
#include "runtime/LogCaptureSink.h"
#include "runtime/Paths.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>

namespace lumenfly::test {

// A data folder of its own, so the store lands in "<temp>/Lumenfly 7/Database.store".
class StoreFolder {
public:
    Paths paths() const
    {
        return Paths([root = folder.path()](const char* name) -> std::optional<QString> {
            if (QByteArrayView(name) == "XDG_DATA_HOME")
                return root;
            return std::nullopt;
        });
    }
    QString storePath(const QString& suffix = {}) const
    {
        return QDir(paths().applicationSupportFolder()).filePath(QStringLiteral("Database.store") + suffix);
    }

private:
    QTemporaryDir folder;
};

// A text entry captured `minutesPast` minutes after a fixed moment.
inline std::shared_ptr<ClipboardEntry> textEntry(const QString& text, double minutesPast = 0, bool pinned = false)
{
    auto entry = std::make_shared<ClipboardEntry>(ClipboardEntry::Kind::text, std::nullopt, text, Date {800'000'000 + 60 * minutesPast}.wallTime());
    entry->pinned = pinned;
    return entry;
}

// A second connection to the same file: what another process could do to the store.
class OtherConnection {
public:
    explicit OtherConnection(const QString& path) { sqlite3_open(path.toUtf8().constData(), &database); }
    ~OtherConnection() { sqlite3_close(database); }
    OtherConnection(const OtherConnection&) = delete;
    OtherConnection& operator=(const OtherConnection&) = delete;

    bool execute(const char* sql) { return sqlite3_exec(database, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

private:
    sqlite3* database = nullptr;
};

// Whether any message, in the clear, shows the copied text.
inline bool logShows(const LogCaptureSink& sink, const QString& copied)
{
    for (const auto& record : sink.records())
        if (record.text.contains(copied))
            return true;
    return false;
}

inline SimDesktop::LaunchSpec application(const QString& bundleIdentifier)
{
    SimDesktop::LaunchSpec spec;
    spec.bundleIdentifier = bundleIdentifier;
    return spec;
}

inline SimDesktop::CopyOptions copiedIn(std::optional<std::int32_t> pid, const QStringList& markerTypes = {})
{
    SimDesktop::CopyOptions options;
    options.from = pid;
    options.markerTypes = markerTypes;
    return options;
}

} // namespace lumenfly::test
