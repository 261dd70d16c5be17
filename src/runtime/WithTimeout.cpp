/*
 * Reduces the void race to a bool; an error the task throws within the limit still reaches the
 * caller.
 */
#include "runtime/WithTimeout.h"

namespace lumenfly {

QCoro::Task<bool> withTimeout(Executor& executor, Seconds limit, QCoro::Task<> task)
{
    const auto finished = co_await detail::raceAgainstDeadline<void>(executor, limit, std::move(task));
    co_return finished.has_value();
}

} // namespace lumenfly
