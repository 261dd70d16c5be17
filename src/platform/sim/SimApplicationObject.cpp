/*
 * Keeps the activeness and the count of activations, and notifies subscribers only on a real
 * change.
 */
#include "platform/sim/SimApplicationObject.h"

namespace lumenfly {

void SimApplicationObject::activate()
{
    ++activations;
    setActive(true);
}

void SimApplicationObject::setActive(bool isActive)
{
    // Activating an already active application is still counted, but tells nobody.
    if (active == isActive)
        return;
    active = isActive;
    activeChanged.notify(active);
}

} // namespace lumenfly
