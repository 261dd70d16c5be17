#include "ui/ApplyAppearance.h"

#include "support/Contrast.h"

#include <QApplication>
#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QLineEdit>
#include <QPalette>
#include <QProxyStyle>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>

using namespace lumenfly;
using lumenfly::test::contrastIn;
using lumenfly::test::readableContrast;

namespace {

// The style that draws the controls, under any proxy of ours.
QString drawingStyleName()
{
    QStyle* style = QApplication::style();
    if (auto* proxy = qobject_cast<QProxyStyle*>(style))
        style = proxy->baseStyle();
    return style->name();
}

} // namespace

TEST(Appearance, AutomaticGivesThePlatformItsOwnLookBack)
{
    // A platform look unlike both of ours, so restoring it cannot pass by accident.
    ASSERT_NE(QApplication::setStyle(QStringLiteral("Windows")), nullptr);
    QPalette platformPalette = QApplication::style()->standardPalette();
    platformPalette.setColor(QPalette::Window, QColor(0, 128, 128));
    QApplication::setPalette(platformPalette);
    const auto platformStyle = QApplication::style()->name();
    const auto expectedPalette = QApplication::palette();

    applyAppearance(Appearance::dark);
    EXPECT_EQ(drawingStyleName(), QStringLiteral("fusion"));
    EXPECT_LT(QApplication::palette().color(QPalette::Window).lightness(), 100);

    applyAppearance(Appearance::light);
    EXPECT_EQ(drawingStyleName(), QStringLiteral("fusion"));
    EXPECT_GT(QApplication::palette().color(QPalette::Window).lightness(), 150);

    // Only the look from before our first change is the platform's own.
    applyAppearance(Appearance::dark);
    applyAppearance(Appearance::automatic);
    EXPECT_EQ(QApplication::style()->name(), platformStyle);
    EXPECT_EQ(QApplication::palette(), expectedPalette);
}

// Unticked check boxes, radio buttons, empty fields and a slider's groove show only their edges: in both looks, on
// the window and on the grouped forms' boxes (the base colour), the edge must stand off. After the
// test above, which needs the first change of look to itself.
TEST(Appearance, EveryControlsEdgeStandsOffTheWindowAndTheFormsInBothLooks)
{
    struct Control {
        const char* name;
        std::function<QWidget*()> make;
        // Where its edge is, in the control.
        std::function<QRect(QWidget&)> edge;
    };
    const auto indicator = [](QStyle::SubElement element) {
        return [element](QWidget& widget) {
            QStyleOptionButton option;
            option.initFrom(&widget);
            const QRect box = widget.style()->subElementRect(element, &option, &widget);
            return QRect(box.left(), box.center().y() - 1, 3, 3);
        };
    };
    const auto leftEdge = [](QWidget& widget) { return QRect(0, widget.height() / 2 - 1, 3, 3); };
    const Control controls[] = {
        {"check box", [] { return new QCheckBox(QStringLiteral("Off")); }, indicator(QStyle::SE_CheckBoxIndicator)},
        {"radio button", [] { return new QRadioButton(QStringLiteral("Off")); }, indicator(QStyle::SE_RadioButtonIndicator)},
        {"line edit", [] { return new QLineEdit; }, leftEdge},
        {"spin box", [] { return new QSpinBox; }, leftEdge},
        {"slider's groove", [] { return new QSlider(Qt::Horizontal); },
            [](QWidget& widget) { return QRect(widget.width() * 3 / 4, 0, 1, widget.height()); }},
        {"editable combo box", [] {
             auto* combo = new QComboBox;
             combo->setEditable(true);
             return combo;
         }, leftEdge},
    };
    for (const Appearance appearance : {Appearance::dark, Appearance::light}) {
        applyAppearance(appearance);
        for (const QPalette::ColorRole background : {QPalette::Window, QPalette::Base}) {
            for (const Control& control : controls) {
                SCOPED_TRACE(testing::Message() << control.name << (appearance == Appearance::dark ? ", dark" : ", light")
                                                << (background == QPalette::Base ? ", on a form" : ", on the window"));
                QWidget host;
                host.setAutoFillBackground(true);
                host.setBackgroundRole(background);
                auto* layout = new QVBoxLayout(&host);
                QWidget* widget = control.make();
                layout->addWidget(widget);
                host.show();
                const QImage picture = widget->grab().toImage();
                const QColor behind = host.palette().color(background);
                EXPECT_GE(contrastIn(picture, control.edge(*widget), behind), readableContrast);
            }
        }
    }
    applyAppearance(Appearance::automatic);
}
