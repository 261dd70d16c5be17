/*
 * Gives a plain widget an accessible value by keeping it in a dynamic property and answering Qt's
 * value query from there. set() installs the interface factory on its first call, stores the value
 * and announces a change; of() reads it back through the accessible interface, as a screen reader
 * would.
 */
#include "rowviews/AccessibleValue.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QWidget>

namespace lumenfly::AccessibleValue {

namespace {

constexpr const char* valueProperty = "lumenfly.accessibleValue";

class WidgetWithValue : public QAccessibleWidget {
public:
    explicit WidgetWithValue(QWidget* widget) : QAccessibleWidget(widget) {}

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Value)
            return widget()->property(valueProperty).toString();
        return QAccessibleWidget::text(kind);
    }
};

QAccessibleInterface* makeInterface(const QString&, QObject* object)
{
    auto* widget = qobject_cast<QWidget*>(object);
    // Null leaves the object to Qt's other factories, so widgets without the property keep their
    // usual interface.
    if (!widget || !widget->property(valueProperty).isValid())
        return nullptr;
    return new WidgetWithValue(widget);
}

} // namespace

void set(QWidget* widget, const QString& value)
{
    static const bool installed = [] {
        QAccessible::installFactory(makeInterface);
        return true;
    }();
    Q_UNUSED(installed);
    // An unset property also reads as an empty string; without the validity test a first empty
    // value would never be stored.
    if (widget->property(valueProperty).toString() == value && widget->property(valueProperty).isValid())
        return;
    widget->setProperty(valueProperty, value);
    if (QAccessible::isActive()) {
        QAccessibleValueChangeEvent event(widget, value);
        QAccessible::updateAccessibility(&event);
    }
}

QString of(QWidget* widget)
{
    QAccessibleInterface* interface = QAccessible::queryAccessibleInterface(widget);
    return interface ? interface->text(QAccessible::Value) : QString();
}

} // namespace lumenfly::AccessibleValue
