/*
 * Keeps the installed Qt translator matched to the interface language. A change leads to update(),
 * which notes the new code, loads the file on the blocking pool and passes the result to
 * install(). The noted code prevents repeated reads and tells a finished read whether it is still
 * wanted.
 */
#include "app/QtTranslations.h"

#include "runtime/Concurrency.h"
#include "runtime/Executor.h"
#include "runtime/NotificationCenter.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QThread>
#include <QTranslator>

namespace lumenfly {

QtTranslations::QtTranslations(Localization localization, Executor& executor)
    : localization(std::move(localization))
    , executor(executor)
{
    update();
}

QtTranslations::~QtTranslations()
{
    if (translator)
        QCoreApplication::removeTranslator(translator.get());
}

void QtTranslations::update()
{
    QString newCode = localization.languageCode();
    if (newCode == code)
        return;
    code = newCode;
    tasks.start([this, newCode = std::move(newCode)](CancellationToken cancellation) -> QCoro::Task<> {
        QThread* mainThread = QCoreApplication::instance()->thread();
        // A QObject can only be pushed to another thread from the one it lives in, so the pool's
        // lambda does the move itself.
        auto reading = runOn(executor, executor.blockingPool(), [newCode, mainThread] {
            auto loaded = std::make_unique<QTranslator>();
            // English is Qt's own language: without a file for it, its texts stand as they are.
            if (!loaded->load(QLocale(newCode), QStringLiteral("qtbase"), QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
                loaded.reset();
            else
                loaded->moveToThread(mainThread);
            return loaded;
        });
        auto loaded = co_await std::move(reading);
        // If de is still loading when fr is asked for, code is already fr and the de result is
        // dropped.
        if (cancellation.isCancelled() || newCode != code)
            co_return;
        install(std::move(loaded));
    });
}

void QtTranslations::install(std::unique_ptr<QTranslator> loaded)
{
    if (translator)
        QCoreApplication::removeTranslator(translator.get());
    // Null when no file loaded, which leaves Qt's built-in texts showing.
    translator = std::move(loaded);
    if (translator)
        QCoreApplication::installTranslator(translator.get());
}

Subscription QtTranslations::follow(NotificationCenter& notifications)
{
    // The observer captures this, so the subscription must end before this object does.
    return notifications.addObserver(lumenFlyLanguageChanged(), [this](const PValue&) { update(); });
}

} // namespace lumenfly
