#pragma once

#include <QObject>

#include <functional>

class QWindow;

namespace lumenfly {

class Executor;

// Gives the pages of heap memory freed amid glibc's arenas back to the system each time a watched
// window hides. An opening of the panel frees its views and the window pictures it replaced, but
// glibc keeps those pages for the next allocations, which come only at the next opening. The trim
// runs on the pool, as it takes each arena's lock in turn. Main thread only; the executor
// outlives it.
class HeapTrim : public QObject {
public:
    explicit HeapTrim(Executor& executor, std::function<void()> trim = defaultTrim());

    // Watching a window again changes nothing.
    void watch(QWindow& window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static std::function<void()> defaultTrim();

    Executor& executor;
    std::function<void()> trim;
};

} // namespace lumenfly
