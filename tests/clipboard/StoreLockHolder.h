#pragma once

#include <QProcess>
#include <QString>

namespace lumenfly::test {

// Another program holding the clipboard store's lock: this test binary started again as a
// process of its own, which opens the store, runs `statements` and keeps its transaction open
// until release(). Holding is waited for, never timed.
class StoreLockHolder {
public:
    // Writing locked, reading allowed: what an open write transaction does to a store in WAL mode.
    static constexpr const char* writeLock = "BEGIN EXCLUSIVE; UPDATE Metadata SET value = value";
    // Nothing else may even read the store.
    static constexpr const char* wholeFileLock = "PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE; UPDATE Metadata SET value = value";

    StoreLockHolder(const QString& storePath, const char* statements);
    ~StoreLockHolder();
    StoreLockHolder(const StoreLockHolder&) = delete;
    StoreLockHolder& operator=(const StoreLockHolder&) = delete;

    bool isHolding() const { return holding; }
    // Commits and ends the other process; returns once it has exited.
    void release();

private:
    QProcess process;
    bool holding = false;
};

} // namespace lumenfly::test
