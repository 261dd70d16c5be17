#pragma once

#include <QString>

#include <any>
#include <cstdint>
#include <optional>

namespace lumenfly {

// Private frameworks opened at run time. A symbol is a std::function of the type its caller
// expects; a symbol of another type counts as missing, so a caller only ever skips the call.
class PrivateLibraries {
public:
    using Handle = std::uint64_t;

    virtual ~PrivateLibraries() = default;

    virtual std::optional<Handle> open(const QString& path, int mode) = 0;
    virtual std::any lookup(Handle library, const QString& symbol) = 0;
};

} // namespace lumenfly
