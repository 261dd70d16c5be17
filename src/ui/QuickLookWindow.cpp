#include "ui/QuickLookWindow.h"

#include "platform/BoundedImage.h"

#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeDatabase>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStackedLayout>
#include <QStringDecoder>
#include <QStyle>
#include <QVBoxLayout>

namespace lumenfly {

namespace {

constexpr int iconSize = 128;
constexpr int textMargin = 12;
const QSize textWindowSize(720, 540);
const QSize iconWindowSize(420, 320);
const QSize smallestWindowSize(240, 180);

} // namespace

// The image as large as the window allows, never above its own size, centred.
class ImagePreview final : public QWidget {
public:
    void setImage(QImage newImage)
    {
        image = std::move(newImage);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (image.isNull())
            return;
        const QSizeF natural = image.deviceIndependentSize();
        QSizeF size = natural;
        if (size.width() > width() || size.height() > height())
            size = natural.scaled(QSizeF(this->size()), Qt::KeepAspectRatio);
        const QRectF target(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size);
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, image);
    }

private:
    QImage image;
};

QuickLookWindow::QuickLookWindow() : QWidget(nullptr, Qt::Window | Qt::Tool | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("QuickLookWindow"));
    // The overlay panel keeps the keyboard, so its arrow keys keep moving the selection.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setMinimumSize(smallestWindowSize);

    imagePage = new ImagePreview;

    textPage = new QPlainTextEdit;
    textPage->setReadOnly(true);
    textPage->setFrameShape(QFrame::NoFrame);
    textPage->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    textPage->document()->setDocumentMargin(textMargin);
    textPage->installEventFilter(this);

    iconPage = new QWidget;
    iconLabel = new QLabel;
    iconLabel->setAlignment(Qt::AlignCenter);
    nameLabel = new QLabel;
    nameLabel->setAlignment(Qt::AlignCenter);
    nameLabel->setWordWrap(true);
    auto* iconLayout = new QVBoxLayout(iconPage);
    iconLayout->addStretch();
    iconLayout->addWidget(iconLabel);
    iconLayout->addWidget(nameLabel);
    iconLayout->addStretch();

    pages = new QStackedLayout(this);
    pages->setContentsMargins(0, 0, 0, 0);
    pages->addWidget(imagePage);
    pages->addWidget(textPage);
    pages->addWidget(iconPage);
}

void QuickLookWindow::showFile(const QUrl& file)
{
    shownFile = file;
    const QString path = file.toLocalFile();
    setWindowTitle(QFileInfo(path).fileName());
    if (showImage(path))
        shownContent = Content::image;
    else if (showText(path))
        shownContent = Content::text;
    else {
        showIcon(path);
        shownContent = Content::icon;
    }
}

bool QuickLookWindow::showImage(const QString& path)
{
    const QFileInfo info(path);
    if (!info.isFile() || !QMimeDatabase().mimeTypeForFile(info).name().startsWith(QStringLiteral("image/")))
        return false;
    const qreal scale = devicePixelRatioF();
    const QSize available = availableGeometry().size();
    auto image = BoundedImage::read(path, available * scale);
    if (!image)
        return false;
    image->setDevicePixelRatio(scale);
    const QSize points = image->deviceIndependentSize().toSize();
    imagePage->setImage(std::move(*image));
    pages->setCurrentWidget(imagePage);
    resizeWithin(points);
    return true;
}

bool QuickLookWindow::showText(const QString& path)
{
    const QFileInfo info(path);
    if (!info.isFile() || !QMimeDatabase().mimeTypeForFile(info).inherits(QStringLiteral("text/plain")))
        return false;
    QFile source(path);
    if (!source.open(QIODevice::ReadOnly))
        return false;
    // A character cut in two at the end of the prefix stays in the decoder, unshown.
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder(source.read(textPrefixLength));
    textPage->setPlainText(text);
    pages->setCurrentWidget(textPage);
    resizeWithin(textWindowSize);
    return true;
}

void QuickLookWindow::showIcon(const QString& path)
{
    const QFileInfo info(path);
    const QMimeType type = QMimeDatabase().mimeTypeForFile(info);
    QIcon icon = QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
    if (icon.isNull())
        icon = style()->standardIcon(info.isDir() ? QStyle::SP_DirIcon : QStyle::SP_FileIcon);
    iconLabel->setPixmap(icon.pixmap(QSize(iconSize, iconSize), devicePixelRatioF()));
    nameLabel->setText(info.fileName());
    pages->setCurrentWidget(iconPage);
    resizeWithin(iconWindowSize);
}

void QuickLookWindow::resizeWithin(QSize preferred)
{
    const QSize available = availableGeometry().size();
    QSize size = preferred.expandedTo(smallestWindowSize);
    if (size.width() > available.width() || size.height() > available.height())
        size = size.scaled(available, Qt::KeepAspectRatio);
    resize(size);
}

QRect QuickLookWindow::availableGeometry() const
{
    const QScreen* shownOn = screen() ? screen() : QGuiApplication::primaryScreen();
    return shownOn ? shownOn->availableGeometry() : QRect(0, 0, 1024, 768);
}

bool QuickLookWindow::isClosingKey(const QKeyEvent& event)
{
    return (event.key() == Qt::Key_Escape || event.key() == Qt::Key_Space) && event.modifiers() == Qt::NoModifier;
}

void QuickLookWindow::keyPressEvent(QKeyEvent* event)
{
    if (isClosingKey(*event)) {
        hide();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool QuickLookWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == textPage && event->type() == QEvent::KeyPress && isClosingKey(static_cast<QKeyEvent&>(*event))) {
        hide();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace lumenfly
