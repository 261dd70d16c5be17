#pragma once

#include "rowviews/KeyboardCatcher.h"

#include <QWidget>

namespace lumenfly {

// An invisible, mouse-transparent widget that brings the panel's key presses to a
// `KeyboardCatcher`. Another control of the panel may hold the focus, so while the widget is shown
// it watches the application's key presses as well; it leaves alone those of other windows (unless
// its own window is active) and everything while a menu is open. Main thread only.
class KeyboardCatcherView final : public QWidget {
public:
    explicit KeyboardCatcherView(
        KeyboardCatcher::OnKey onKey, KeyboardCatcher::OnText onText = {}, QWidget* parent = nullptr);
    ~KeyboardCatcherView() override;

    // Replaces both callbacks, so closures over fresh view state take effect at once.
    void setCallbacks(KeyboardCatcher::OnKey onKey, KeyboardCatcher::OnText onText = {});

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    // Tab is one of the catcher's keys, not a move to the next control.
    bool focusNextPrevChild(bool) override { return false; }
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void installMonitor();
    void removeMonitor();
    bool handleMonitoredEvent(QObject* receiver, QKeyEvent& event);

    KeyboardCatcher catcher;
    bool isMonitoring = false;
};

} // namespace lumenfly
