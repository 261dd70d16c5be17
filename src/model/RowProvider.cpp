#include "model/RowProvider.h"

namespace lumenfly {

QCoro::Task<> RowProvider::acceptDrop(std::vector<std::shared_ptr<const QMimeData>>)
{
    co_return;
}

} // namespace lumenfly
