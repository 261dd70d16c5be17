#pragma once

#include "runtime/Subscription.h"

#include <QPointer>
#include <QWidget>

#include <functional>

namespace lumenfly {

class Localization;
class NotificationCenter;

// Holds content built by a factory that looks its texts up in the localization, and builds it
// anew when lumenFlyLanguageChanged brings another language, so an open window follows the change.
class LocalizedRoot : public QWidget {
    Q_OBJECT

public:
    using ContentFactory = std::function<QWidget*()>;

    // The localization must outlive the root.
    LocalizedRoot(NotificationCenter& notificationCenter, const Localization& localization, ContentFactory makeContent,
        QWidget* parent = nullptr);

    QWidget* content() const { return currentContent; }
    // The language the content was built in.
    const QString& languageCode() const { return code; }

private:
    void build(QString languageCode);

    const Localization& localization;
    ContentFactory makeContent;
    QPointer<QWidget> currentContent;
    QString code;
    Subscription languageChanged;
};

} // namespace lumenfly
