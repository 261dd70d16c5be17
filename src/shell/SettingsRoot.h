#pragma once

#include "settings/SettingsContext.h"

#include <memory>

class QWidget;

namespace lumenfly {

class AppDelegate;
struct ShellEnvironment;

// What the settings window and the first-run wizard work on, from the launched delegate: its
// store, permissions, clipboard history and coordinator, and the desktop's seams.
SettingsContext settingsContext(const ShellEnvironment& environment, AppDelegate& delegate);
// The panes' callbacks into the running application, through the delegate's coordinator.
SettingsCallbacks settingsCallbacks(AppDelegate& delegate);
// The settings window, titled in the interface language and rebuilt when it changes.
std::unique_ptr<QWidget> makeSettingsWindow(const ShellEnvironment& environment, AppDelegate& delegate);
// Turns a settings window to the general pane, which is then remembered, with the keyboard on the
// shortcut recorder.
void showShortcutRecorder(QWidget& settingsWindow);

} // namespace lumenfly
