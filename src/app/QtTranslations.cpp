#include "app/QtTranslations.h"

#include "runtime/NotificationCenter.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace lumenfly {

QtTranslations::QtTranslations(Localization localization) : localization(std::move(localization))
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
    if (translator && newCode == code)
        return;
    auto loaded = std::make_unique<QTranslator>();
    // English is Qt's own language: without a file for it, its texts stand as they are.
    if (!loaded->load(QLocale(newCode), QStringLiteral("qtbase"), QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        loaded.reset();
    if (translator)
        QCoreApplication::removeTranslator(translator.get());
    translator = std::move(loaded);
    if (translator)
        QCoreApplication::installTranslator(translator.get());
    code = std::move(newCode);
}

Subscription QtTranslations::follow(NotificationCenter& notifications)
{
    return notifications.addObserver(lumenFlyLanguageChanged(), [this](const PValue&) { update(); });
}

} // namespace lumenfly
