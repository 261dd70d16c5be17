/*
 * Titles the window from a localization key and looks the key up again on each language
 * notification. setTitleKey() replaces the observation, and languageChanged() uses the key stored
 * at that moment.
 */
#include "settings/LocalizedTitleWindow.h"

#include "runtime/Localization.h"
#include "runtime/NotificationCenter.h"

#include <QThread>

namespace lumenfly {

LocalizedTitleWindow::LocalizedTitleWindow(NotificationCenter& notifications, const Localization& localization, QWidget* parent,
    Qt::WindowFlags flags)
    : QWidget(parent, flags | Qt::Window), notifications(notifications), localization(localization)
{
}

void LocalizedTitleWindow::setTitleKey(std::optional<QString> titleKey)
{
    key = std::move(titleKey);
    if (key)
        setWindowTitle(localization.localizedString(*key));
    // Cancelled whether or not a key follows: without one, the old observation would otherwise
    // stay registered for nothing.
    languageObservation.cancel();
    if (key) {
        languageObservation = notifications.addObserver(lumenFlyLanguageChanged(), [this](const PValue&) {
            Q_ASSERT(QThread::currentThread() == thread());
            languageChanged();
        });
    }
}

void LocalizedTitleWindow::languageChanged()
{
    if (key)
        setWindowTitle(localization.localizedString(*key));
}

} // namespace lumenfly
