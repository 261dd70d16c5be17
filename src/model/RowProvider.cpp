/*
 * Base defaults: construction asserts the main thread, and a drop finishes with nothing taken.
 */
#include "model/RowProvider.h"

#include "runtime/Observation.h"

namespace lumenfly {

RowProvider::RowProvider()
{
    assertOnMainThread();
}

QCoro::Task<> RowProvider::acceptDrop(std::vector<std::shared_ptr<const QMimeData>>)
{
    co_return;
}

} // namespace lumenfly
