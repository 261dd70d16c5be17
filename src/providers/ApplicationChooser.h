#pragma once

#include "platform/DesktopApplications.h"

#include <QDialog>

#include <vector>

class QLineEdit;
class QListWidget;
class QPushButton;

namespace lumenfly {

class Localization;

// Picks installed applications by their names and icons: a filter field over a list of the
// applications, several at a time. The launcher row adds them; the clipboard settings keep their
// copies out of the history.
class ApplicationChooser : public QDialog {
    Q_OBJECT

public:
    // `acceptKey`: the localization key of the button that takes the selection.
    ApplicationChooser(const Localization& localization, const std::vector<DesktopApplications::Application>& applications,
        const QString& acceptKey, QWidget* parent = nullptr);

    // The applications a user may pick from the folders: shown entries only, by name in the
    // language.
    static std::vector<DesktopApplications::Application> choosableApplications(const QStringList& folders, const QString& languageCode);

    // The selected applications, in list order.
    std::vector<DesktopApplications::Application> chosen() const;
    // Their desktop file ids.
    std::vector<QString> chosenIDs() const;

    QLineEdit* filterField() const { return filter; }
    QListWidget* applicationList() const { return list; }
    QPushButton* addButton() const { return add; }

private:
    void applyFilter(const QString& text);

    std::vector<DesktopApplications::Application> applications;
    QLineEdit* filter;
    QListWidget* list;
    QPushButton* add;
};

} // namespace lumenfly
