#pragma once

#include "platform/KeyStrokePoster.h"
#include "runtime/Executor.h"
#include "runtime/TaskGroup.h"

#include <QCoro/QCoroTask>

#include <cstdint>

namespace lumenfly {

class Accessibility;
class Pasteboard;
class Workspace;

// Pastes the pasteboard into another application: brings it to the front, waits briefly for it
// to become active, then sends it the paste keystroke, to that process alone. A terminal
// emulator gets the content in the primary selection too and Shift+Insert, which it takes as a
// paste where Ctrl+V would go to the program inside it. The seams must outlive the service and
// the executor its pastes: destroying the service cancels them.
class PasteService {
public:
    // Ctrl+V, the desktop's paste shortcut: the V key (virtual key 9) with the flag Linux maps to
    // Ctrl.
    static constexpr KeyStroke pasteStroke {9, ModifierFlag::command};
    // Shift+Insert: the Insert key (virtual key 114) with Shift.
    static constexpr KeyStroke terminalPasteStroke {114, ModifierFlag::shift};
    static constexpr Seconds activationTimeout {0.5};
    static constexpr Seconds activationCheckInterval {0.02};

    PasteService(Executor& executor, Workspace& workspace, Accessibility& accessibility, KeyStrokePoster& keyStrokes, Pasteboard& pasteboard);

    // Returns at once; the keystroke follows from a task of its own on the main thread.
    void pasteIntoApp(std::int32_t pid);
    // Whether the application became active within the time-out; false once the service is gone.
    QCoro::Task<bool> waitUntilActive(std::int32_t pid);

private:
    Executor& executor;
    Workspace& workspace;
    Accessibility& accessibility;
    KeyStrokePoster& keyStrokes;
    Pasteboard& pasteboard;
    TaskGroup tasks;
};

} // namespace lumenfly
