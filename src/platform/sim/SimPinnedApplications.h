#pragma once

#include "platform/PinnedApplications.h"

namespace lumenfly {

// Stands for the desktop settings: the test stores whatever value it likes, of any type, or
// none, as on a desktop without the schema.
class SimPinnedApplications final : public PinnedApplications {
public:
    std::optional<PValue> setting() const override { return stored; }

    std::optional<PValue> stored;
};

} // namespace lumenfly
