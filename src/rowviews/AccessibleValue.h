#pragma once

#include <QString>

class QWidget;

// Qt widgets have no accessible value of their own; tiles tell screen readers and tests that their
// application runs through one, kept on the widget and answered by its accessible interface.
namespace lumenfly::AccessibleValue {

void set(QWidget* widget, const QString& value);
// What assistive technology reads as the widget's value.
QString of(QWidget* widget);

} // namespace lumenfly::AccessibleValue
