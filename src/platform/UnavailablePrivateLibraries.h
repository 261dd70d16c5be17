#pragma once

#include "platform/PrivateLibraries.h"
#include "platform/UnavailableNotice.h"

namespace lumenfly {

// No private library opens and no symbol is found, so every caller skips its call.
class UnavailablePrivateLibraries final : public PrivateLibraries {
public:
    std::optional<Handle> open(const QString& path, int mode) override;
    std::any lookup(Handle library, const QString& symbol) override;

private:
    UnavailableNotice notice {QStringLiteral("Private libraries")};
};

} // namespace lumenfly
