/*
 * Dims a screen with a black top-level window whose opacity is the dim. The wanted dim is stored
 * apart from the opacity on show, because a fade drives the opacity from 0 up to it. Showing and
 * hiding both stop a running fade first, so that it can't go on changing the opacity afterwards.
 */
#include "shell/QtBackdropWindow.h"

#include "platform/ScreenCoordinates.h"
#include "shell/QtPanelWindow.h"

#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>

#include <chrono>

namespace lumenfly {

QtBackdropWindow::QtBackdropWindow()
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus)
    , fade(new QVariantAnimation(this))
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    setObjectName(QStringLiteral("backdrop"));
    fade->setStartValue(0.0);
    connect(fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) { setWindowOpacity(value.toDouble()); });
}

QtBackdropWindow::~QtBackdropWindow() = default;

RectF QtBackdropWindow::frame() const
{
    // Frameless: see QtPanelWindow::frame.
    return ScreenCoordinates::ofPrimaryScreen().fromQt(QRectF(geometry()));
}

void QtBackdropWindow::setFrame(RectF frame)
{
    // Rounds outwards to whole pixels, so that no edge of the frame is left uncovered: a span from
    // 0.5 to 99.5 becomes 0 to 100.
    setGeometry(ScreenCoordinates::ofPrimaryScreen().toQt(frame).toAlignedRect());
}

void QtBackdropWindow::setDimAlpha(double alpha)
{
    dim = alpha;
    // A running fade is given a new goal instead of a jump: halfway from 0 to 0.4 the opacity is
    // 0.2, and with a new end of 0.6 it goes on from 0.3.
    if (fade->state() == QAbstractAnimation::Running)
        fade->setEndValue(alpha);
    else
        setWindowOpacity(alpha);
}

bool QtBackdropWindow::isVisible() const
{
    return QWidget::isVisible();
}

void QtBackdropWindow::orderBelow(PanelWindow& window, Seconds fadeIn)
{
    fade->stop();
    if (fadeIn > Seconds(0)) {
        // Clear before it is shown, or the window could flash at its former opacity.
        setWindowOpacity(0);
        fade->setEndValue(dim);
        fade->setDuration(int(std::chrono::duration_cast<std::chrono::milliseconds>(fadeIn).count()));
        show();
        fade->start();
    } else {
        setWindowOpacity(dim);
        show();
    }
    raise();
    // Both windows stay on top; the panel goes above the backdrop by being raised after it.
    if (auto* panel = dynamic_cast<QtPanelWindow*>(&window))
        panel->raise();
}

void QtBackdropWindow::orderOut()
{
    fade->stop();
    hide();
}

void QtBackdropWindow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
}

void QtBackdropWindow::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    if ((event->button() == Qt::LeftButton || event->button() == Qt::RightButton) && onClick)
        onClick();
}

} // namespace lumenfly
