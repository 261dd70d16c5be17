#pragma once

#include <memory>
#include <utility>

namespace lumenfly {

// Deferred steps and the callbacks that menus and alerts keep check it: the panel may close
// before they run.
class PanelLifetime {
public:
    // The function, run only while the panel lives.
    template <typename Function>
    auto whileAlive(Function function) const
    {
        return [alive = std::weak_ptr<bool>(token), function = std::move(function)](auto&&... arguments) {
            if (alive.lock())
                function(std::forward<decltype(arguments)>(arguments)...);
        };
    }

    void end() { token.reset(); }

private:
    std::shared_ptr<bool> token = std::make_shared<bool>(true);
};

} // namespace lumenfly
