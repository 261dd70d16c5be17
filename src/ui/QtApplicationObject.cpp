#include "ui/QtApplicationObject.h"

#include "runtime/Localization.h"

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

namespace lumenfly {

namespace {

bool isActiveState(Qt::ApplicationState state)
{
    return state == Qt::ApplicationActive;
}

// A window that never takes the keyboard (a dimming backdrop) is not one to bring forward: raising
// it would cover the window the user is about to work in.
bool isOrdinaryWindow(const QWindow* window)
{
    const auto type = window->type();
    return window->isVisible() && type != Qt::Popup && type != Qt::ToolTip && type != Qt::SplashScreen
        && type != Qt::Desktop && !window->flags().testFlag(Qt::WindowDoesNotAcceptFocus);
}

} // namespace

QtApplicationObject::QtApplicationObject(const Localization& localization)
    : localization(localization)
    , wasActive(isActiveState(QGuiApplication::applicationState()))
{
    QObject::connect(qApp, &QGuiApplication::applicationStateChanged, &context, [this](Qt::ApplicationState state) {
        const bool active = isActiveState(state);
        if (active == wasActive)
            return;
        wasActive = active;
        activeChanged.notify(active);
    });
}

QtApplicationObject::~QtApplicationObject()
{
    delete aboutPanel.data();
}

void QtApplicationObject::activate()
{
    QWindow* target = QGuiApplication::focusWindow();
    if (!target) {
        // Qt tells no stacking order; the window shown last stands for the topmost.
        const auto windows = QGuiApplication::topLevelWindows();
        for (auto it = windows.rbegin(); it != windows.rend() && !target; ++it)
            if (isOrdinaryWindow(*it))
                target = *it;
    }
    if (!target)
        return;
    target->raise();
    target->requestActivate();
}

bool QtApplicationObject::isActive() const
{
    return isActiveState(QGuiApplication::applicationState());
}

Subscription QtApplicationObject::onActiveChanged(std::function<void(bool isActive)> handler)
{
    return activeChanged.add(std::move(handler));
}

bool QtApplicationObject::hasModalWindow() const
{
    return QApplication::activeModalWidget() != nullptr;
}

void QtApplicationObject::showAboutPanel()
{
    if (!aboutPanel)
        aboutPanel = makeAboutPanel();
    aboutPanel->show();
    aboutPanel->raise();
    aboutPanel->activateWindow();
}

void QtApplicationObject::terminate()
{
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
}

QDialog* QtApplicationObject::makeAboutPanel() const
{
    auto* dialog = new QDialog;
    dialog->setObjectName(QStringLiteral("aboutPanel"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setModal(false);
    dialog->setWindowTitle(localization.localizedString(QStringLiteral("about.title")));

    auto* layout = new QHBoxLayout(dialog);
    layout->setContentsMargins(24, 20, 32, 24);
    layout->setSpacing(16);
    dialog->setMinimumWidth(320);
    const auto icon = QApplication::windowIcon();
    if (!icon.isNull()) {
        auto* iconLabel = new QLabel;
        iconLabel->setPixmap(icon.pixmap(64, 64));
        iconLabel->setAlignment(Qt::AlignTop);
        layout->addWidget(iconLabel);
    }
    auto* texts = new QVBoxLayout;
    auto* name = new QLabel(QStringLiteral("Lumenfly"));
    auto font = name->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.4);
    name->setFont(font);
    texts->addWidget(name);
    texts->addWidget(new QLabel(
        localization.localizedString(QStringLiteral("about.version"), QCoreApplication::applicationVersion())));
    texts->addStretch();
    layout->addLayout(texts);
    layout->addStretch(1);
    return dialog;
}

} // namespace lumenfly
