#pragma once

#include "runtime/Localization.h"
#include "runtime/Subscription.h"
#include "runtime/TaskGroup.h"

#include <QString>

#include <memory>

QT_BEGIN_NAMESPACE
class QTranslator;
QT_END_NAMESPACE

namespace lumenfly {

class Executor;
class NotificationCenter;

// Qt's own texts (the file dialogs' labels, the standard buttons) in the interface language,
// from the translations installed with Qt, read off the main thread. Made after the application
// object, on the main thread; the open windows retranslate themselves when the language changes.
class QtTranslations {
public:
    QtTranslations(Localization localization, Executor& executor);
    ~QtTranslations();
    QtTranslations(const QtTranslations&) = delete;
    QtTranslations& operator=(const QtTranslations&) = delete;

    // Switches to the language now in effect when it is another, once its translation is read.
    void update();
    // Switches on every lumenFlyLanguageChanged posted there, until the subscription ends.
    [[nodiscard]] Subscription follow(NotificationCenter& notifications);

private:
    void install(std::unique_ptr<QTranslator> loaded);

    Localization localization;
    Executor& executor;
    // The language last asked for; a slower read for an earlier one is dropped.
    QString code;
    std::unique_ptr<QTranslator> translator;
    TaskGroup tasks;
};

} // namespace lumenfly
