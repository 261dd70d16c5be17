#pragma once

#include "runtime/Localization.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace lumenfly {

class PanelTab;

// The small grid a tab's symbol is chosen from, with a way back to the automatic symbol. While
// any picker is shown the panel's own key handling stands aside, which `openCount` tells it.
// The picker does not close itself: whoever shows it closes it from `onPick`. Main thread only.
class TabSymbolPicker final : public QWidget {
public:
    // Called with the chosen symbol's name, or with nothing for the automatic symbol.
    using OnPick = std::function<void(const std::optional<QString>&)>;

    // `selected` is the tab's own symbol; nothing while the tab uses the automatic one.
    TabSymbolPicker(std::optional<QString> selected, OnPick onPick, Localization localization = Localization(),
        QWidget* parent = nullptr);
    ~TabSymbolPicker() override;

    // How many pickers are shown in the whole application.
    static int openCount();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void leaveOpenCount();

    std::optional<QString> selected;
    OnPick onPick;
    bool isCounted = false;
};

// The symbol a tab is drawn with: its own when the symbol set has it, else one of nine defaults
// chosen by the first byte of its id, so that tabs keep telling apart without a choice.
QString displaySymbol(const PanelTab& tab);

} // namespace lumenfly
