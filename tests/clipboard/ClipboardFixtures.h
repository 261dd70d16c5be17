#pragma once

#include "clipboard/ClipboardEntry.h"
#include "clipboard/ModelContext.h"
#include "platform/sim/SimDesktop.h"
#include "runtime/Date.h"
#include "runtime/LogCaptureSink.h"
#include "support/TemporaryHome.h"

#include <QDir>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>

namespace lumenfly::test {

// A data folder of its own, so the store lands in "<temp>/data/Lumenfly 7/Database.store".
class StoreFolder {
public:
    const Paths& paths() const { return home.paths; }
    QString storePath(const QString& suffix = {}) const
    {
        return QDir(paths().applicationSupportFolder()).filePath(QStringLiteral("Database.store") + suffix);
    }

private:
    TemporaryHome home;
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
