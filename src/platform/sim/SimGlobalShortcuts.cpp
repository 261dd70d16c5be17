#include "platform/sim/SimGlobalShortcuts.h"

#include <algorithm>

namespace lumenfly {

SimGlobalShortcuts::SimGlobalShortcuts(UserDefaults& defaults) : recordings(defaults) {}

Subscription SimGlobalShortcuts::onKeyDown(const ShortcutName& name, std::function<void()> handler)
{
    const auto id = state->nextId++;
    state->handlers.push_back({id, name, std::make_shared<std::function<void()>>(std::move(handler))});
    return Subscription([weak = std::weak_ptr<State>(state), id] {
        if (const auto locked = weak.lock())
            std::erase_if(locked->handlers, [id](const Handler& entry) { return entry.id == id; });
    });
}

std::optional<KeyShortcut> SimGlobalShortcuts::shortcut(const ShortcutName& name) const
{
    return recordings.shortcut(name);
}

void SimGlobalShortcuts::setShortcut(const ShortcutName& name, std::optional<KeyShortcut> shortcut)
{
    recordings.setShortcut(name, shortcut);
}

std::optional<QString> SimGlobalShortcuts::refusal(const ShortcutName& name) const
{
    const auto current = recordings.shortcut(name);
    if (!current)
        return std::nullopt;
    const auto found = std::ranges::find(refusals, *current, &std::pair<KeyShortcut, QString>::first);
    if (found == refusals.end())
        return std::nullopt;
    return found->second;
}

void SimGlobalShortcuts::setRefusal(const KeyShortcut& shortcut, std::optional<QString> sentence)
{
    std::erase_if(refusals, [&](const auto& refused) { return refused.first == shortcut; });
    if (sentence)
        refusals.emplace_back(shortcut, std::move(*sentence));
}

void SimGlobalShortcuts::press(const KeyShortcut& pressed)
{
    if (suspended || std::ranges::any_of(refusals, [&](const auto& refused) { return refused.first == pressed; }))
        return;
    // A handler may subscribe or unsubscribe others; one ended meanwhile is not called.
    const auto snapshot = state->handlers;
    for (const auto& entry : snapshot) {
        const auto isLive = std::ranges::any_of(state->handlers, [&](const Handler& live) { return live.id == entry.id; });
        if (isLive && recordings.shortcut(entry.name) == pressed)
            (*entry.run)();
    }
}

} // namespace lumenfly
