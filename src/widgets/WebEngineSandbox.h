#pragma once

#include <QByteArray>

namespace lumenfly {

// Whether the web engine can keep its pages in its sandbox here. Where it cannot and the user has
// not turned the sandbox off, the engine ends the whole process as the first page starts, so no
// engine may be started then.
class WebEngineSandbox {
public:
    enum class State {
        // The pages run in the sandbox.
        available,
        // The user set QTWEBENGINE_DISABLE_SANDBOX or passed --no-sandbox: the pages run without it.
        turnedOff,
        // The engine refuses a sandbox for root.
        runningAsRoot,
        // The system allows no unprivileged user namespace (a switch, AppArmor, a container's filter).
        refusedBySystem,
        // Not known yet: the check runs away from the main thread.
        checking,
    };

    // Whether the engine may start in that state.
    static bool letsPagesRun(State state) { return state == State::available || state == State::turnedOff; }

    // As the engine reads its environment: the variable set to anything, or the switch among the
    // engine's flags.
    static bool isTurnedOff(bool isDisableVariableSet, const QByteArray& chromiumFlags);

    // This process now. Unless the environment or the user decides it, a child is made in a user
    // namespace of its own, as the engine makes its sandbox.
    static State ofThisProcess();
    // Whether this process can make a child in a new user namespace that may map its own user.
    static bool canMakeUserNamespace();
};

} // namespace lumenfly
