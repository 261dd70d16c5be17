#include "ui/WidgetTopmostWindows.h"

#include "platform/ScreenCoordinates.h"
#include "ui/WidgetOverlayContent.h"

#include <QMouseEvent>
#include <QVBoxLayout>
#include <QWindow>

namespace lumenfly {

namespace {

// Dragged by any part of its background the content leaves to it.
class HostWindow final : public QWidget {
public:
    explicit HostWindow(Qt::WindowFlags flags) : QWidget(nullptr, flags) {}

    bool isMovable = true;

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        if (isMovable && event->button() == Qt::LeftButton && windowHandle() && windowHandle()->startSystemMove()) {
            event->accept();
            return;
        }
        QWidget::mousePressEvent(event);
    }
};

Qt::WindowFlags flagsFor(const TopmostWindowConfiguration& configuration)
{
    Qt::WindowFlags flags = Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;
    // Keeps it out of the task bar and the window switcher.
    if (configuration.ignoresWindowCycling)
        flags |= Qt::Tool;
    if (!configuration.hasShadow)
        flags |= Qt::NoDropShadowWindowHint;
    return flags;
}

} // namespace

WidgetTopmostWindow::WidgetTopmostWindow(const RectF& contentRect, const TopmostWindowConfiguration& configuration,
    std::shared_ptr<OverlayContent> overlayContent)
    : content(std::move(overlayContent))
{
    auto host = std::make_unique<HostWindow>(flagsFor(configuration));
    host->isMovable = configuration.isMovable && configuration.isMovableByWindowBackground;
    host->setAttribute(Qt::WA_ShowWithoutActivating);
    if (configuration.hasClearBackground)
        host->setAttribute(Qt::WA_TranslucentBackground);
    host->setGeometry(ScreenCoordinates::ofPrimaryScreen().toQt(contentRect).toRect());
    if (const auto* widgetContent = dynamic_cast<const WidgetOverlayContent*>(content.get()); widgetContent && widgetContent->widget()) {
        hosted = widgetContent->widget();
        auto* layout = new QVBoxLayout(host.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(hosted);
        hosted->show();
    }
    window = std::move(host);
}

WidgetTopmostWindow::~WidgetTopmostWindow()
{
    // The content belongs to the client and outlives this window.
    if (hosted) {
        hosted->hide();
        hosted->setParent(nullptr);
    }
}

RectF WidgetTopmostWindow::frame() const
{
    return ScreenCoordinates::ofPrimaryScreen().fromQt(QRectF(window->geometry()));
}

void WidgetTopmostWindow::setMovable(bool isMovable)
{
    static_cast<HostWindow*>(window.get())->isMovable = isMovable;
}

void WidgetTopmostWindow::orderFrontRegardless()
{
    window->show();
    window->raise();
}

void WidgetTopmostWindow::orderOut()
{
    window->hide();
}

std::uint32_t WidgetTopmostWindow::windowNumber() const
{
    return std::uint32_t(window->winId());
}

std::unique_ptr<TopmostWindow> WidgetTopmostWindows::create(const RectF& contentRect,
    const TopmostWindowConfiguration& configuration, std::shared_ptr<OverlayContent> content)
{
    return std::make_unique<WidgetTopmostWindow>(contentRect, configuration, std::move(content));
}

} // namespace lumenfly
