#pragma once

#include <QString>

#include <mutex>

namespace lumenfly {

// Tells the log, once and on first use, that a facility the system lacks was asked for, so a log
// shows why the callers find nothing there. Usable from any thread.
class UnavailableNotice {
public:
    explicit UnavailableNotice(QString facility) : facility(std::move(facility)) {}
    UnavailableNotice(const UnavailableNotice&) = delete;
    UnavailableNotice& operator=(const UnavailableNotice&) = delete;

    void report() const;

private:
    QString facility;
    mutable std::once_flag reported;
};

} // namespace lumenfly
