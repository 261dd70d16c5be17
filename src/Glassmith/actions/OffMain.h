#pragma once

#include "Glassmith/ModuleContext.h"
#include "runtime/Concurrency.h"

#include <QString>

#include <type_traits>

namespace glassmith {

// Every accessibility write of the window actions goes through this one queue, so no two overlap
// and a target that cannot answer holds up only later actions, never the caller's thread.
inline const QString manipulationQueueLabel = QStringLiteral("com.glassmith.axManipulation");

// Runs the work on the manipulation queue and resumes the caller where it awaited from, with the
// work's result. Once queued the work runs, whatever happens to the waiting task.
template <typename Work>
QCoro::Task<std::invoke_result_t<Work&>> offMain(ModuleContext& context, Work work)
{
    lumenfly::Queue& queue = context.executor.serialQueue(manipulationQueueLabel);
    auto pending = lumenfly::runOn(context.executor, queue, std::move(work));
    co_return co_await std::move(pending);
}

} // namespace glassmith
