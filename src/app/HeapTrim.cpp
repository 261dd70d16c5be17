#include "app/HeapTrim.h"

#include "runtime/Executor.h"

#include <QEvent>
#include <QWindow>

#include <malloc.h>

namespace lumenfly {

HeapTrim::HeapTrim(Executor& executor, std::function<void()> trim) : executor(executor), trim(std::move(trim)) {}

std::function<void()> HeapTrim::defaultTrim()
{
    return [] { malloc_trim(0); };
}

void HeapTrim::watch(QWindow& window)
{
    // Qt keeps one entry per filter, however often it is installed.
    window.installEventFilter(this);
}

bool HeapTrim::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Hide)
        executor.pool().post(trim);
    return QObject::eventFilter(watched, event);
}

} // namespace lumenfly
