#include "rowviews/PreviewPopoverWidget.h"

#include "rowviews/ViewColors.h"
#include "ui/Symbols.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScreen>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace lumenfly {

namespace {

// The system's text styles, taken relative to the application's body font.
QFont headlineFont(const QWidget* widget)
{
    QFont font = widget->font();
    font.setWeight(QFont::DemiBold);
    return font;
}

QFont captionFont(const QWidget* widget)
{
    QFont font = widget->font();
    font.setPointSizeF(font.pointSizeF() * 10.0 / 13.0);
    return font;
}

void makeSecondary(QWidget* widget)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, ViewColors::secondary(palette));
    widget->setPalette(palette);
}

// Wraps, and cuts what does not fit in that many lines.
void limitLines(QLabel* label, int lines)
{
    label->setWordWrap(true);
    label->setMaximumHeight(lines * label->fontMetrics().lineSpacing());
}

QLabel* symbolLabel(const QString& name, qreal size, const QColor& color, const QWidget* parent)
{
    auto* label = new QLabel;
    const qreal ratio = parent->devicePixelRatioF();
    QPixmap pixmap = Symbols::pixmap(name, size, color, ratio);
    if (!pixmap.isNull())
        label->setPixmap(pixmap);
    label->setFixedSize(QSizeF(size, size).toSize());
    return label;
}

// A column with the given padding and spacing, its children at the top-leading corner.
QVBoxLayout* column(QWidget* owner, int padding, int spacing)
{
    auto* layout = new QVBoxLayout(owner);
    layout->setContentsMargins(padding, padding, padding, padding);
    layout->setSpacing(spacing);
    layout->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    return layout;
}

QWidget* fileCaption(const PreviewPopover::FileCaption& caption, const QWidget* style)
{
    constexpr int maximumWidth = 360;
    auto* widget = new QWidget;
    widget->setMaximumWidth(maximumWidth);
    auto* layout = column(widget, 0, 4);
    auto* name = new QLabel(caption.name);
    name->setFont(headlineFont(style));
    limitLines(name, 2);
    layout->addWidget(name);

    auto* folder = new QLabel;
    folder->setFont(captionFont(style));
    makeSecondary(folder);
    const QFontMetrics metrics(folder->font());
    // Cut in the middle to what three lines hold, then allowed to break after each slash.
    QString text = metrics.elidedText(caption.folder, Qt::ElideMiddle, 3 * maximumWidth - metrics.averageCharWidth() * 3);
    text.replace(QLatin1Char('/'), QStringLiteral("/\u200B"));
    folder->setText(text);
    limitLines(folder, 3);
    layout->addWidget(folder);
    // As wide as their lines want, up to the limit, rather than the narrow guess of a wrapping label.
    name->setMinimumWidth(std::min(QFontMetrics(name->font()).horizontalAdvance(caption.name) + 2, maximumWidth));
    folder->setMinimumWidth(std::min(metrics.horizontalAdvance(caption.folder) + 2, maximumWidth));
    return widget;
}

QWidget* noPreviewBlock(const QString& title, const QWidget* style)
{
    auto* block = new QWidget;
    block->setFixedSize(240, 140);
    auto* layout = new QVBoxLayout(block);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->setAlignment(Qt::AlignCenter);
    layout->addWidget(symbolLabel(QStringLiteral("eye.slash"), 28, ViewColors::secondary(style->palette()), style), 0, Qt::AlignHCenter);
    auto* text = new QLabel(title);
    text->setFont(headlineFont(style));
    text->setAlignment(Qt::AlignHCenter);
    limitLines(text, 2);
    layout->addWidget(text);
    return block;
}

} // namespace

PreviewPopoverWidget::PreviewPopoverWidget(RowItem item, PreviewService& previewService,
    PreviewPopover::ClipboardLookup clipboardLookup, Localization localization, QWidget* parent)
    // Not a popup: a popup would take the keyboard and the pointer from the panel while it shows.
    : QFrame(parent, Qt::ToolTip | Qt::FramelessWindowHint)
    , popover(std::move(item), previewService, std::move(clipboardLookup), std::move(localization))
{
    setObjectName(QStringLiteral("preview"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, arrowHeight, 0, 0);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    popover.onChange = [this] { rebuild(); };
    rebuild();
}

PreviewPopoverWidget::~PreviewPopoverWidget()
{
    popover.onChange = nullptr;
}

void PreviewPopoverWidget::rebuild()
{
    delete body;
    body = makeContent(popover.content());
    layout()->addWidget(body);
    // A child added to a shown window stays hidden, and the layout would skip it.
    body->show();
    adjustSize();
    update();
}

QWidget* PreviewPopoverWidget::makeContent(const PreviewPopover::Content& content)
{
    auto* widget = new QWidget;
    if (std::holds_alternative<PreviewPopover::Loading>(content)) {
        widget->setFixedSize(240, 160);
        auto* layout = new QVBoxLayout(widget);
        auto* progress = new QProgressBar;
        progress->setRange(0, 0);
        progress->setTextVisible(false);
        progress->setFixedSize(80, 6);
        layout->addWidget(progress, 0, Qt::AlignCenter);
        return widget;
    }
    if (const auto* picture = std::get_if<PreviewPopover::Picture>(&content)) {
        auto* layout = column(widget, 10, 8);
        auto* image = new QLabel;
        const qreal ratio = devicePixelRatioF();
        QPixmap pixmap = QPixmap::fromImage(
            picture->image.scaled((picture->size * ratio).toSize(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
        pixmap.setDevicePixelRatio(ratio);
        image->setPixmap(pixmap);
        image->setFixedSize(picture->size.toSize());
        layout->addWidget(image, 0, Qt::AlignHCenter);
        if (picture->caption)
            layout->addWidget(fileCaption(*picture->caption, this));
        return widget;
    }
    auto* layout = column(widget, 12, 8);
    widget->setMaximumSize(360 + 2 * 12, 260 + 2 * 12);
    if (const auto* noPreview = std::get_if<PreviewPopover::NoPreview>(&content)) {
        layout->addWidget(noPreviewBlock(noPreview->title, this));
    } else if (const auto* file = std::get_if<PreviewPopover::FilePlaceholder>(&content)) {
        layout->addWidget(symbolLabel(QStringLiteral("doc"), 32, ViewColors::secondary(palette()), this));
        layout->addWidget(fileCaption(file->caption, this));
    } else if (const auto* text = std::get_if<PreviewPopover::ClipboardText>(&content)) {
        auto* view = new QPlainTextEdit(text->text);
        view->setReadOnly(true);
        view->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        view->setFixedSize(320, 220);
        layout->addWidget(view);
    } else if (const auto* files = std::get_if<PreviewPopover::ClipboardFiles>(&content)) {
        constexpr int listWidth = 320;
        widget->setFixedWidth(listWidth + 2 * 12);
        auto* header = new QWidget;
        auto* headerLayout = new QHBoxLayout(header);
        headerLayout->setContentsMargins(0, 0, 0, 0);
        const QFont headline = headlineFont(this);
        // As tall as the label's letters, as a symbol set in that font would be.
        const qreal symbolSize = QFontMetricsF(headline).height();
        headerLayout->addWidget(symbolLabel(QStringLiteral("doc.on.doc"), symbolSize, ViewColors::primary(palette()), this));
        auto* label = new QLabel(files->label);
        label->setFont(headline);
        headerLayout->addWidget(label);
        headerLayout->addStretch();
        layout->addWidget(header);
        for (const QString& name : files->names) {
            auto* line = new QLabel;
            line->setText(line->fontMetrics().elidedText(name, Qt::ElideMiddle, listWidth));
            line->setToolTip(name);
            layout->addWidget(line);
        }
        if (files->moreLine) {
            auto* more = new QLabel(*files->moreLine);
            more->setFont(captionFont(this));
            makeSecondary(more);
            layout->addWidget(more);
        }
    }
    return widget;
}

QPainterPath PreviewPopoverWidget::outline(qreal inset) const
{
    const QRectF box = QRectF(rect()).adjusted(inset, arrowHeight + inset, -inset, -inset);
    QPainterPath path;
    path.addRoundedRect(box, cornerRadius - inset, cornerRadius - inset);
    const qreal tip = std::clamp<qreal>(arrowX.value_or(width() / 2), cornerRadius + arrowWidth / 2.0,
        std::max<qreal>(cornerRadius + arrowWidth / 2.0, width() - cornerRadius - arrowWidth / 2.0));
    // The arrow's sides moved in by `inset` square to themselves; its foot lies inside the box.
    const qreal foot = arrowHeight + 1;
    const qreal halfAngle = std::atan2(arrowWidth / 2.0, foot);
    const qreal halfWidth = arrowWidth / 2.0 - inset / std::cos(halfAngle);
    QPainterPath arrow;
    arrow.moveTo(tip - halfWidth, foot);
    arrow.lineTo(tip, inset / std::sin(halfAngle));
    arrow.lineTo(tip + halfWidth, foot);
    arrow.closeSubpath();
    return path.united(arrow);
}

void PreviewPopoverWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor window = palette().color(QPalette::Window);
    window.setAlpha(255);
    painter.fillPath(outline(), window);
    // A one-pixel line centred half a pixel inside the edge, so all of it falls within the window.
    painter.strokePath(outline(0.5), QPen(ViewColors::tertiary(palette()), 1));
}

void PreviewPopoverWidget::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    // A mask rather than a see-through window: without a compositing manager the corners and the
    // sides of the arrow would show black.
    setMask(QRegion(outline().toFillPolygon().toPolygon()));
}

void PreviewPopoverWidget::showEvent(QShowEvent* event)
{
    QFrame::showEvent(event);
    qApp->installEventFilter(this);
    popover.appear();
}

void PreviewPopoverWidget::hideEvent(QHideEvent* event)
{
    QFrame::hideEvent(event);
    qApp->removeEventFilter(this);
    popover.disappear();
    // Last: the owner may let go of the popover here (with deleteLater), and of this callback too.
    if (onClose) {
        const auto closed = onClose;
        closed();
    }
}

bool PreviewPopoverWidget::eventFilter(QObject* watched, QEvent* event)
{
    // A press anywhere else closes it, and still does what it does there.
    if (event->type() == QEvent::MouseButtonPress && isVisible()) {
        const auto* press = static_cast<QMouseEvent*>(event);
        if (!frameGeometry().contains(press->globalPosition().toPoint()))
            hide();
    }
    return QFrame::eventFilter(watched, event);
}

void PreviewPopoverWidget::showBelow(QWidget* tile)
{
    if (!tile)
        return;
    adjustSize();
    const QPoint anchor = tile->mapToGlobal(QPoint(tile->width() / 2, tile->height()));
    int x = anchor.x() - width() / 2;
    if (const QScreen* screen = tile->screen()) {
        const QRect available = screen->availableGeometry();
        x = std::clamp(x, available.left(), std::max(available.left(), available.right() + 1 - width()));
    }
    arrowX = anchor.x() - x;
    move(x, anchor.y());
    setMask(QRegion(outline().toFillPolygon().toPolygon()));
    show();
}

} // namespace lumenfly
