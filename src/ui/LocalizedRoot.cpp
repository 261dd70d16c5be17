#include "ui/LocalizedRoot.h"

#include "runtime/Localization.h"
#include "runtime/NotificationCenter.h"

#include <QLocale>
#include <QThread>
#include <QVBoxLayout>

namespace lumenfly {

LocalizedRoot::LocalizedRoot(NotificationCenter& notificationCenter, const Localization& localization,
    ContentFactory makeContent, QWidget* parent)
    : QWidget(parent)
    , localization(localization)
    , makeContent(std::move(makeContent))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    build(localization.languageCode());
    languageChanged = notificationCenter.addObserver(lumenFlyLanguageChanged(), [this](const PValue&) {
        Q_ASSERT(QThread::currentThread() == thread());
        // The same language again keeps the content and whatever state it holds.
        if (auto newCode = this->localization.languageCode(); newCode != code)
            build(std::move(newCode));
    });
}

void LocalizedRoot::build(QString languageCode)
{
    code = std::move(languageCode);
    // Inherited by the content, so Qt's own texts and number formats follow the language too.
    setLocale(QLocale(code));
    if (currentContent) {
        layout()->removeWidget(currentContent);
        currentContent->hide();
        // Later, not now: the notification usually comes from a control inside this content.
        currentContent->deleteLater();
    }
    currentContent = makeContent();
    if (currentContent)
        layout()->addWidget(currentContent);
}

} // namespace lumenfly
