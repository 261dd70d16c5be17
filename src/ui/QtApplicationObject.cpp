#include "ui/QtApplicationObject.h"

#include "runtime/Localization.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringList>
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

// The licences of what the program is built from, in its own words where the texts are kept.
QString licenceText(const Localization& localization)
{
    QString text = localization.localizedString(QStringLiteral("about.licence.qt"), QString::fromLatin1(qVersion()));
    text += QStringLiteral("\n\n") + localization.localizedString(QStringLiteral("about.licence.symbols")) + QStringLiteral("\n\n");
    QFile symbolsLicence(QStringLiteral(":/symbols/LICENSE"));
    if (!symbolsLicence.open(QIODevice::ReadOnly))
        return text;
    // Its lines are broken for a terminal; the box wraps each paragraph to its own width.
    QStringList paragraphs;
    const QString licence = QString::fromUtf8(symbolsLicence.readAll()).remove(u'\r').trimmed();
    for (const QString& paragraph : licence.split(QStringLiteral("\n\n")))
        paragraphs << paragraph.simplified();
    return text + paragraphs.join(QStringLiteral("\n\n"));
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
    const auto text = [this](const char* key) { return localization.localizedString(QString::fromLatin1(key)); };
    auto* dialog = new QDialog;
    dialog->setObjectName(QStringLiteral("aboutPanel"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setModal(false);
    dialog->setWindowTitle(text("about.title"));

    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(12);
    dialog->setMinimumWidth(420);
    auto* heading = new QHBoxLayout;
    heading->setSpacing(16);
    const auto icon = QApplication::windowIcon();
    if (!icon.isNull()) {
        auto* iconLabel = new QLabel;
        iconLabel->setPixmap(icon.pixmap(64, 64));
        iconLabel->setAlignment(Qt::AlignTop);
        heading->addWidget(iconLabel);
    }
    auto* texts = new QVBoxLayout;
    auto* name = new QLabel(QStringLiteral("Lumenfly"));
    auto font = name->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.4);
    name->setFont(font);
    texts->addWidget(name);
    texts->addWidget(new QLabel(localization.localizedString(QStringLiteral("about.version"), QCoreApplication::applicationVersion())));
    texts->addStretch();
    heading->addLayout(texts);
    heading->addStretch(1);
    layout->addLayout(heading);

    auto* licenceTitle = new QLabel(text("about.licences"));
    QFont bold = licenceTitle->font();
    bold.setBold(true);
    licenceTitle->setFont(bold);
    layout->addWidget(licenceTitle);
    auto* licences = new QPlainTextEdit;
    licences->setObjectName(QStringLiteral("licences"));
    licences->setReadOnly(true);
    licences->setPlainText(licenceText(localization));
    licences->setMinimumHeight(160);
    layout->addWidget(licences, 1);

    auto* buttons = new QDialogButtonBox;
    QPushButton* close = buttons->addButton(text("about.close"), QDialogButtonBox::RejectRole);
    close->setObjectName(QStringLiteral("close"));
    close->setDefault(true);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::close);
    layout->addWidget(buttons);
    return dialog;
}

} // namespace lumenfly
