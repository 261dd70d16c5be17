#pragma once

#include "platform/GlobalShortcuts.h"

namespace lumenfly {

class UserDefaults;

// The user's recordings of named shortcuts, each kept as its text under the name's identifier: no
// value means the default holds, an empty text that the user cleared the shortcut. Main thread only.
class ShortcutRecordings {
public:
    explicit ShortcutRecordings(UserDefaults& defaults) : defaults(defaults) {}

    // The recording, else the default; nothing when cleared. A stored value that names no key
    // counts as no recording.
    std::optional<KeyShortcut> shortcut(const ShortcutName& name) const;
    void setShortcut(const ShortcutName& name, std::optional<KeyShortcut> shortcut);

private:
    UserDefaults& defaults;
};

} // namespace lumenfly
