#pragma once

#include <QString>

#include <optional>

namespace lumenfly {

// Qt aborts when it cannot reach a display; this finds out first, so the user gets one clear
// line instead of a crash. Answers the reason when there is no usable display.
std::optional<QString> missingDisplayReason();

} // namespace lumenfly
