#pragma once

#include "platform/GlobalShortcuts.h"
#include "platform/ShortcutRecordings.h"

#include <memory>
#include <utility>
#include <vector>

namespace lumenfly {

// Shortcuts a test presses; the recordings live in the given user defaults, as the real ones do.
class SimGlobalShortcuts final : public GlobalShortcuts {
public:
    explicit SimGlobalShortcuts(UserDefaults& defaults);

    Subscription onKeyDown(const ShortcutName& name, std::function<void()> handler) override;
    std::optional<KeyShortcut> shortcut(const ShortcutName& name) const override;
    void setShortcut(const ShortcutName& name, std::optional<KeyShortcut> shortcut) override;
    std::optional<QString> refusal(const ShortcutName& name) const override;
    // While suspended, presses reach no handler.
    void setSuspended(bool isSuspended) override { suspended = isSuspended; }
    bool isSuspended() const { return suspended; }

    // As if another program held the shortcut (a sentence) or let it go again (nothing): while
    // refused, its presses reach no handler and refusal() gives the sentence.
    void setRefusal(const KeyShortcut& shortcut, std::optional<QString> sentence);
    // A key-down to every live handler whose name's shortcut is this one now.
    void press(const KeyShortcut& shortcut);
    std::size_t handlerCount() const { return state->handlers.size(); }

private:
    struct Handler {
        std::uint64_t id;
        ShortcutName name;
        std::shared_ptr<std::function<void()>> run;
    };
    struct State {
        std::uint64_t nextId = 1;
        std::vector<Handler> handlers;
    };

    ShortcutRecordings recordings;
    std::vector<std::pair<KeyShortcut, QString>> refusals;
    bool suspended = false;
    // Shared with the subscriptions, which may outlive the simulation.
    std::shared_ptr<State> state = std::make_shared<State>();
};

} // namespace lumenfly
