#pragma once

#include "shell/ShellEnvironment.h"

#include <QObject>
#include <QRect>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace lumenfly {

// The one settings window, made at its first opening and brought up on the pointer's screen at
// each. Main thread only.
class SettingsWindowHost final : private QObject {
public:
    // Absent, there is no settings window to open.
    using Maker = std::function<std::unique_ptr<QWidget>()>;

    SettingsWindowHost(const ShellEnvironment& environment, Maker makeWindow);
    ~SettingsWindowHost();
    SettingsWindowHost(const SettingsWindowHost&) = delete;
    SettingsWindowHost& operator=(const SettingsWindowHost&) = delete;

    bool exists() const { return bool(makeWindow); }
    void open();
    // The same, on the general pane with the keyboard on the shortcut recorder.
    void openShortcutSettings();

private:
    void bringToFront();
    // Moves the window where it is to show: a new one to the middle of the pointer's screen, one
    // shown before back onto the pointer's screen or whole inside its own.
    void place(bool isNew);
    bool eventFilter(QObject* watched, QEvent* event) override;

    const ShellEnvironment environment;
    Maker makeWindow;
    std::unique_ptr<QWidget> window;
    // Where the window stood when it hid, frame included: a hidden window has no frame, so Qt
    // measures it without one, and the window manager puts the frame where it is moved to.
    std::optional<QRect> frameWhenHidden;
    std::shared_ptr<int> lifetime = std::make_shared<int>();
};

} // namespace lumenfly
