#pragma once

#include "platform/DesktopApplications.h"

#include <QDialog>

#include <vector>

class QLineEdit;
class QListWidget;
class QPushButton;

namespace lumenfly {

class Localization;

// Picks installed applications whose copies the clipboard history should not keep: a filter
// field over a list of the applications with their icons, several at a time.
class ExcludedAppsChooser : public QDialog {
    Q_OBJECT

public:
    ExcludedAppsChooser(const Localization& localization, const std::vector<DesktopApplications::Application>& applications,
        QWidget* parent = nullptr);

    // The desktop file ids of the selected applications, in list order.
    std::vector<QString> chosenIDs() const;

    QLineEdit* filterField() const { return filter; }
    QListWidget* applicationList() const { return list; }
    QPushButton* addButton() const { return add; }

private:
    void applyFilter(const QString& text);

    QLineEdit* filter;
    QListWidget* list;
    QPushButton* add;
};

} // namespace lumenfly
