#pragma once

#include "platform/KeyStrokePoster.h"

#include <vector>

namespace lumenfly {

class SimKeyStrokePoster final : public KeyStrokePoster {
public:
    struct Posted {
        std::int32_t pid;
        KeyStroke stroke;
        bool operator==(const Posted&) const = default;
    };

    bool post(std::int32_t pid, const KeyStroke& stroke) override
    {
        if (!canPost)
            return false;
        strokes.push_back({pid, stroke});
        return true;
    }

    const std::vector<Posted>& posted() const { return strokes; }
    // Stands for an event source that cannot be made.
    void setCanPost(bool value) { canPost = value; }

private:
    std::vector<Posted> strokes;
    bool canPost = true;
};

} // namespace lumenfly
