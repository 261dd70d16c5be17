/*
 * Building a row already demands the main thread, like later use.
 */
#include "model/TabRow.h"

#include "runtime/Observation.h"

namespace lumenfly {

TabRow::TabRow(TabRowType type, QUuid id) : id(id), type(type)
{
    assertOnMainThread();
}

} // namespace lumenfly
