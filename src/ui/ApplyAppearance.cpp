#include "ui/ApplyAppearance.h"

#include <QApplication>
#include <QHash>
#include <QPalette>
#include <QProxyStyle>
#include <QStyle>
#include <QStyleOption>
#include <QThread>

#include <algorithm>
#include <optional>

namespace lumenfly {

namespace {

struct PlatformLook {
    QString styleName;
    QPalette palette;
};

// Taken before our first change; QApplication deletes a replaced style, so the style is kept by name.
std::optional<PlatformLook> platformLook;

QPalette darkPalette()
{
    const QColor window(45, 45, 48);
    const QColor base(30, 30, 32);
    const QColor text(235, 235, 235);
    const QColor dimmedText(128, 128, 132);
    const QColor highlight(42, 130, 218);

    QPalette palette;
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, window);
    palette.setColor(QPalette::ToolTipBase, window);
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::PlaceholderText, dimmedText);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, window);
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::BrightText, Qt::red);
    palette.setColor(QPalette::Light, window.lighter(150));
    palette.setColor(QPalette::Midlight, window.lighter(125));
    palette.setColor(QPalette::Mid, window.darker(125));
    palette.setColor(QPalette::Dark, window.darker(150));
    palette.setColor(QPalette::Shadow, Qt::black);
    palette.setColor(QPalette::Link, highlight.lighter(130));
    palette.setColor(QPalette::LinkVisited, highlight.lighter(110));
    palette.setColor(QPalette::Highlight, highlight);
    palette.setColor(QPalette::HighlightedText, Qt::white);
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, dimmedText);
    return palette;
}

bool isDark(const QPalette& palette)
{
    return palette.color(QPalette::Window).lightness() < 128 && palette.color(QPalette::Base).lightness() < 128;
}

// Fusion draws the edges of check boxes, radio buttons and text fields a shade darker than the
// window. On a dark palette that shade is as dark as the fields themselves, and the edges vanish
// on the window and on the grouped forms' boxes alike. Fusion is handed a window colour whose
// darker shade is an edge that stands off both.
class ReadableEdgesStyle final : public QProxyStyle {
public:
    ReadableEdgesStyle() : QProxyStyle(QStringLiteral("Fusion")) {}

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter, const QWidget* widget) const override
    {
        const auto drawn = [&](const QStyleOption& edged) { QProxyStyle::drawPrimitive(element, &edged, painter, widget); };
        if (option && isDark(option->palette)) {
            // Fusion's edge: the window's value divided by these, and a tenth lighter for check boxes.
            switch (element) {
            case PE_IndicatorCheckBox:
            case PE_IndicatorRadioButton:
                if (const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option))
                    return drawn(edged(*button, element == PE_IndicatorRadioButton ? 1.5 : 1.4 / 1.1));
                break;
            case PE_FrameLineEdit:
                if (const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option))
                    return drawn(edged(*frame, 1.4));
                return drawn(edged(*option, 1.4));
            default:
                break;
            }
        }
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter, const QWidget* widget) const override
    {
        if (option && isDark(option->palette)) {
            if (const auto* spinBox = qstyleoption_cast<const QStyleOptionSpinBox*>(option); spinBox && control == CC_SpinBox) {
                const QStyleOptionSpinBox copy = edged(*spinBox, 1.4);
                return QProxyStyle::drawComplexControl(control, &copy, painter, widget);
            }
            if (const auto* slider = qstyleoption_cast<const QStyleOptionSlider*>(option); slider && control == CC_Slider) {
                const QStyleOptionSlider copy = edged(*slider, 1.4);
                return QProxyStyle::drawComplexControl(control, &copy, painter, widget);
            }
            if (const auto* comboBox = qstyleoption_cast<const QStyleOptionComboBox*>(option); comboBox && control == CC_ComboBox && comboBox->editable) {
                const QStyleOptionComboBox copy = edged(*comboBox, 1.4);
                return QProxyStyle::drawComplexControl(control, &copy, painter, widget);
            }
        }
        QProxyStyle::drawComplexControl(control, option, painter, widget);
    }

private:
    template <typename Option>
    Option edged(const Option& option, qreal darkening) const
    {
        Option copy(option);
        copy.palette = edgePalette(option.palette, darkening);
        return copy;
    }

    // Kept per palette: Fusion caches what it draws by the palette's key, and a fresh copy at each
    // paint would miss that cache every time.
    QPalette edgePalette(const QPalette& palette, qreal darkening) const
    {
        const auto key = qMakePair(palette.cacheKey(), qRound(darkening * 100));
        if (const auto found = edgePalettes.constFind(key); found != edgePalettes.constEnd())
            return *found;
        if (edgePalettes.size() > 64)
            edgePalettes.clear();
        QPalette edged = palette;
        for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            const QColor edge = edgeColor(palette, group);
            edged.setColor(group, QPalette::Window,
                QColor::fromHsvF(edge.hsvHueF(), edge.hsvSaturationF(), std::min(1.0, edge.valueF() * darkening)));
        }
        edgePalettes.insert(key, edged);
        return edged;
    }

    // A third of the way from the window to its text.
    static QColor edgeColor(const QPalette& palette, QPalette::ColorGroup group)
    {
        const QColor window = palette.color(group, QPalette::Window);
        const QColor text = palette.color(group, QPalette::WindowText);
        const auto mix = [](int from, int to) { return from + (to - from) / 3; };
        return QColor(mix(window.red(), text.red()), mix(window.green(), text.green()), mix(window.blue(), text.blue()));
    }

    mutable QHash<QPair<qint64, int>, QPalette> edgePalettes;
};

} // namespace

void applyAppearance(Appearance appearance)
{
    Q_ASSERT(qobject_cast<QApplication*>(QCoreApplication::instance()));
    Q_ASSERT(QThread::currentThread() == QCoreApplication::instance()->thread());
    if (!platformLook)
        platformLook = PlatformLook {QApplication::style()->name(), QApplication::palette()};

    switch (appearance) {
    case Appearance::automatic:
        QApplication::setStyle(platformLook->styleName);
        // A palette nobody had set goes back unset, so later theme changes still reach the app.
        QApplication::setPalette(platformLook->palette);
        return;
    case Appearance::dark:
    case Appearance::light: {
        auto* style = new ReadableEdgesStyle;
        QApplication::setStyle(style);
        QApplication::setPalette(appearance == Appearance::dark ? darkPalette() : style->standardPalette());
        return;
    }
    }
}

} // namespace lumenfly
