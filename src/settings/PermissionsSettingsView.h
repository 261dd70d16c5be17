#pragma once

#include "settings/PermissionsSettings.h"

#include "settings/SettingsContext.h"

#include <QWidget>

class QLabel;

namespace lumenfly {


// The permissions pane: a mark for each of the three permissions, read afresh each time the pane
// comes on screen and on its refresh button, a button per row leading to the permission where
// the system has a page for it (else a note under the marks saying what they show), and the
// refresh button.
class PermissionsSettingsView : public QWidget {
    Q_OBJECT

public:
    PermissionsSettingsView(const SettingsContext& context, QWidget* parent = nullptr);

    void refresh();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* statusRow(const QString& name, const QString& titleKey, QLabel*& mark, std::function<void()> action);
    void showStatus(QLabel* mark, PermissionStatus status);
    // The marks and the note as the last snapshot has them.
    void showMarks();

    const SettingsContext context;
    PermissionsSettings model;
    QLabel* accessibilityMark = nullptr;
    QLabel* screenRecordingMark = nullptr;
    QLabel* fullDiskAccessMark = nullptr;
    QLabel* note = nullptr;
};

} // namespace lumenfly
