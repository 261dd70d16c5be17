#include "ui/Symbols.h"

#include <QApplication>
#include <QFile>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPalette>
#include <QSvgRenderer>

#include <cmath>
#include <memory>

namespace lumenfly::Symbols {
namespace {

QString resourcePath(const QString& name)
{
    return QStringLiteral(":/symbols/") + name + QStringLiteral(".svg");
}

struct Key {
    QString name;
    int pixels;
    QRgb color;

    bool operator==(const Key&) const = default;
};

size_t qHash(const Key& key, size_t seed = 0)
{
    return qHashMulti(seed, key.name, key.pixels, key.color);
}

// Few names, sizes and colours are ever asked for; the cache stays small.
QHash<Key, QPixmap>& cache()
{
    static QHash<Key, QPixmap> drawn;
    return drawn;
}

QImage render(const QString& name, int pixels, const QColor& color)
{
    QSvgRenderer renderer(resourcePath(name));
    if (!renderer.isValid())
        return {};
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(0, 0, pixels, pixels));
    // The files draw in one colour; the wanted one replaces it, alpha kept.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), color);
    return image;
}

// Draws at the size and state asked, so icons stay sharp in menus of any size.
class SymbolEngine final : public QIconEngine {
public:
    SymbolEngine(QString name, QColor color) : name(std::move(name)), color(color) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        const qreal side = std::min(rect.width(), rect.height());
        const QPixmap drawn = Symbols::pixmap(name, side, colorFor(mode), ratio);
        Q_UNUSED(state);
        painter->drawPixmap(QRectF(rect.x() + (rect.width() - side) / 2, rect.y() + (rect.height() - side) / 2, side, side), drawn,
            QRectF(drawn.rect()));
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override
    {
        return Symbols::pixmap(name, std::min(size.width(), size.height()), colorFor(mode));
    }

    QIconEngine* clone() const override { return new SymbolEngine(name, color); }

private:
    QColor colorFor(QIcon::Mode mode) const
    {
        const QPalette palette = QApplication::palette();
        const QPalette::ColorGroup group = mode == QIcon::Disabled ? QPalette::Disabled : QPalette::Active;
        if (mode == QIcon::Selected)
            return palette.color(group, QPalette::HighlightedText);
        if (color.isValid() && mode != QIcon::Disabled)
            return color;
        return palette.color(group, QPalette::WindowText);
    }

    QString name;
    QColor color;
};

} // namespace

bool exists(const QString& name)
{
    return !name.isEmpty() && QFile::exists(resourcePath(name));
}

QPixmap pixmap(const QString& name, qreal size, const QColor& color, qreal devicePixelRatio)
{
    const int pixels = std::max(1, int(std::lround(size * devicePixelRatio)));
    const Key key {name, pixels, color.rgba()};
    if (const auto found = cache().constFind(key); found != cache().constEnd())
        return *found;
    if (!exists(name))
        return {};
    QPixmap drawn = QPixmap::fromImage(render(name, pixels, color));
    drawn.setDevicePixelRatio(devicePixelRatio);
    cache().insert(key, drawn);
    return drawn;
}

QIcon icon(const QString& name, const QColor& color)
{
    if (!exists(name))
        return {};
    return QIcon(new SymbolEngine(name, color));
}

} // namespace lumenfly::Symbols
