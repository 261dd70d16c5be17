#pragma once

#include "platform/KeyStrokePoster.h"
#include "runtime/Executor.h"
#include "runtime/TaskGroup.h"

#include <QCoro/QCoroTask>

#include <cstdint>

namespace lumenfly {

class Accessibility;
class Workspace;

// Pastes the pasteboard into another application: brings it to the front, waits briefly for it
// to become active, then sends it the paste keystroke, to that process alone. The seams must
// outlive the service and the executor its pastes: destroying the service cancels them.
class PasteService {
public:
    // Ctrl+V, the desktop's paste shortcut: the V key (virtual key 9) with the flag Linux maps to
    // Ctrl.
    static constexpr KeyStroke pasteStroke {9, ModifierFlag::command};
    static constexpr Seconds activationTimeout {0.5};
    static constexpr Seconds activationCheckInterval {0.02};

    PasteService(Executor& executor, Workspace& workspace, Accessibility& accessibility, KeyStrokePoster& keyStrokes);

    // Returns at once; the keystroke follows from a task of its own on the main thread.
    void pasteIntoApp(std::int32_t pid);
    // Whether the application became active within the time-out; false once the service is gone.
    QCoro::Task<bool> waitUntilActive(std::int32_t pid);

private:
    Executor& executor;
    Workspace& workspace;
    Accessibility& accessibility;
    KeyStrokePoster& keyStrokes;
    TaskGroup tasks;
};

} // namespace lumenfly
