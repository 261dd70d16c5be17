#pragma once

#include "platform/KeyStrokePoster.h"

#include <set>
#include <vector>

namespace lumenfly {

// Answers every post at once.
class SimKeyStrokePoster final : public KeyStrokePoster {
public:
    struct Posted {
        std::int32_t pid;
        KeyStroke stroke;
        bool operator==(const Posted&) const = default;
    };

    void post(std::int32_t pid, const KeyStroke& stroke, OnPosted onPosted) override
    {
        if (!canPost)
            return onPosted(std::unexpected(QStringLiteral("the desktop refused it")));
        strokes.push_back({pid, stroke});
        onPosted({});
    }
    PasteKeys pasteKeysOf(std::int32_t pid) const override { return terminals.contains(pid) ? PasteKeys::terminal : PasteKeys::clipboard; }

    const std::vector<Posted>& posted() const { return strokes; }
    // Stands for a desktop that cannot type.
    void setCanPost(bool value) { canPost = value; }
    // The process's windows are a terminal emulator's.
    void setTerminal(std::int32_t pid) { terminals.insert(pid); }

private:
    std::vector<Posted> strokes;
    std::set<std::int32_t> terminals;
    bool canPost = true;
};

} // namespace lumenfly
