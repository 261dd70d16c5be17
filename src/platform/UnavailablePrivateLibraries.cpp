#include "platform/UnavailablePrivateLibraries.h"

namespace lumenfly {

std::optional<PrivateLibraries::Handle> UnavailablePrivateLibraries::open(const QString&, int)
{
    notice.report();
    return std::nullopt;
}

std::any UnavailablePrivateLibraries::lookup(Handle, const QString&)
{
    notice.report();
    return {};
}

} // namespace lumenfly
