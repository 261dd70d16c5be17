#pragma once

#include "settings/SettingsContext.h"

#include <QWidget>

class QTabWidget;

namespace lumenfly {

// The settings window's content: the four panes in tabs, the last one chosen selected again, and
// above them a warning while the configuration cannot be written. It owns no setting: the panes
// edit the shared preferences and save through the store. Main thread only.
class SettingsScene : public QWidget {
    Q_OBJECT

public:
    // The user-defaults key of the pane last chosen, and the tags it holds.
    static inline const QString selectedTabKey = QStringLiteral("settings.selectedTab");
    static inline const QString defaultTab = QStringLiteral("general");

    SettingsScene(SettingsContext& context, SettingsCallbacks callbacks, QWidget* parent = nullptr);

    QTabWidget* tabs() const { return tabView; }
    // Absent while saving is allowed.
    QWidget* banner() const { return storageBanner; }

private:
    QTabWidget* tabView;
    QWidget* storageBanner = nullptr;
};

} // namespace lumenfly
