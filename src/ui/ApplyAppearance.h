#pragma once

#include "runtime/Appearance.h"

namespace lumenfly {

// Sets the look of the whole application; `automatic` gives the platform back its own style and
// palette. Needs the QApplication; main thread only.
void applyAppearance(Appearance appearance);

} // namespace lumenfly
