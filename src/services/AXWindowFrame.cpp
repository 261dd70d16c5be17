#include "services/AXWindowFrame.h"

namespace lumenfly {

std::optional<RectF> axWindowFrame(const glassmith::AXUIElement& element)
{
    const auto position = element.position();
    if (!position || !*position)
        return std::nullopt;
    const auto size = element.size();
    if (!size || !*size)
        return std::nullopt;
    return RectF(**position, **size);
}

} // namespace lumenfly
