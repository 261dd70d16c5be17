#pragma once

#include "rowviews/TabSymbolPicker.h"

#include <QWidget>

#include <functional>

namespace lumenfly {

// A tab's symbol picker in a window of its own beside what opened it, closing on a click outside
// it as a popover does. The header and both tab bars show it.
class SymbolPickerPopup final : public QWidget {
public:
    SymbolPickerPopup(QWidget* parent, std::optional<QString> selected, TabSymbolPicker::OnPick onPick, Localization localization);

    // Told once, when it closes for any reason but dismiss().
    std::function<void()> onHidden;

    // Shows it below `anchor` (edge bottom) or to its right (edge right), on the other side when
    // the screen ends there, and always within the screen.
    void showBeside(const QWidget& anchor, Qt::Edge edge);
    // Closes it without telling onHidden; it goes once the event that closed it has ended.
    void dismiss();

protected:
    void hideEvent(QHideEvent* event) override;
};

} // namespace lumenfly
