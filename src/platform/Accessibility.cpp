/*
 * Unpacks wrapped geometry values and wraps lists of elements as attribute values.
 */
#include "platform/Accessibility.h"

#include <algorithm>

namespace lumenfly {

bool AXValue::getValue(Type wanted, double* out) const
{
    // On a type mismatch out stays untouched, so the result must be checked first.
    if (wanted != type)
        return false;
    std::copy_n(values, type == Type::rect ? 4 : 2, out);
    return true;
}

AXAttributeValue AXAttributeValue::elements(const std::vector<AXElement>& elements)
{
    Array values;
    values.reserve(elements.size());
    for (const auto& element : elements)
        values.emplace_back(element);
    return values;
}

} // namespace lumenfly
