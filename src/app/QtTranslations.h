#pragma once

#include "runtime/Localization.h"
#include "runtime/Subscription.h"

#include <QString>

#include <memory>

QT_BEGIN_NAMESPACE
class QTranslator;
QT_END_NAMESPACE

namespace lumenfly {

class NotificationCenter;

// Qt's own texts (the file dialogs' labels, the standard buttons) in the interface language,
// from the translations installed with Qt. Made after the application object, on the main thread;
// the open windows retranslate themselves when the language changes.
class QtTranslations {
public:
    explicit QtTranslations(Localization localization);
    ~QtTranslations();
    QtTranslations(const QtTranslations&) = delete;
    QtTranslations& operator=(const QtTranslations&) = delete;

    // Switches to the language now in effect when it is another.
    void update();
    // Switches on every lumenFlyLanguageChanged posted there, until the subscription ends.
    [[nodiscard]] Subscription follow(NotificationCenter& notifications);

private:
    Localization localization;
    QString code;
    std::unique_ptr<QTranslator> translator;
};

} // namespace lumenfly
