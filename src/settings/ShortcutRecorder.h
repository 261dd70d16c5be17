#pragma once

#include "platform/GlobalShortcuts.h"

#include <QWidget>

#include <optional>

class QKeyEvent;
class QLabel;
class QPushButton;

namespace lumenfly {

class Localization;

// Records the key combination of one named global shortcut: a click (or Space or Return) starts
// recording, the next key pressed with Ctrl, Alt or Super becomes the shortcut, Escape or leaving
// the field cancels, and Clear leaves the name without one. Under it, why the system delivers the
// current shortcut to nobody, when it says so. The recording is the shortcut facility's own: it
// saves nothing else and tells nobody. Main thread only.
class ShortcutRecorder : public QWidget {
    Q_OBJECT

public:
    ShortcutRecorder(GlobalShortcuts& shortcuts, ShortcutName name, const Localization& localization, QWidget* parent = nullptr);
    ~ShortcutRecorder() override;

    bool isRecording() const { return recording; }
    void startRecording();
    void cancelRecording();

    // The combination a key press records; nothing for a modifier alone, or without Ctrl, Alt or
    // Super held.
    static std::optional<KeyShortcut> shortcutOf(const QKeyEvent& event);

    QPushButton* field() const { return shortcutField; }
    QPushButton* clearButton() const { return clear; }
    // Hidden while the shortcut works.
    QLabel* refusalLabel() const { return refusalText; }

Q_SIGNALS:
    // The user recorded a combination, or cleared it.
    void recorded();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void setRecording(bool isRecording);
    void record(std::optional<KeyShortcut> shortcut);
    void showCurrent();
    void fitRefusal();

    GlobalShortcuts& shortcuts;
    ShortcutName name;
    const Localization& localization;
    QPushButton* shortcutField;
    QPushButton* clear;
    QLabel* refusalText;
    bool recording = false;
    Subscription answers;
};

} // namespace lumenfly
