#pragma once

#include "runtime/Subscription.h"

#include <QString>
#include <QWidget>

#include <optional>

namespace lumenfly {

class Localization;
class NotificationCenter;

// A top-level window whose title is a localization key: the title follows lumenFlyLanguageChanged
// for as long as a key is set. The notification centre and the localization outlive it.
class LocalizedTitleWindow : public QWidget {
    Q_OBJECT

public:
    LocalizedTitleWindow(NotificationCenter& notifications, const Localization& localization, QWidget* parent = nullptr,
        Qt::WindowFlags flags = Qt::Window);

    const std::optional<QString>& titleKey() const { return key; }
    // A key sets the title and keeps it current; nothing keeps the title as it is and stops following.
    void setTitleKey(std::optional<QString> titleKey);
    void languageChanged();

private:
    NotificationCenter& notifications;
    const Localization& localization;
    std::optional<QString> key;
    Subscription languageObservation;
};

} // namespace lumenfly
