#pragma once

#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace lumenfly {

// A question the panel asks the user (rename a tab, confirm a deletion), as data: one presenter
// shows every such alert above the panel, and tests answer them from a script.
struct PanelAlert {
    enum class Style { informational, warning };

    struct Field {
        QString text;
        QString placeholder;
    };

    // Names the alert for tests and automation: its title's key.
    QString identifier;
    QString title;
    QString informativeText;
    Style style = Style::informational;
    std::optional<Field> field;
    std::vector<QString> buttons;
    // The button that Escape presses; absent: Escape dismisses without a button.
    std::optional<int> cancelButton;

    // The button Return presses: the first one that is not the cancel button; -1 with none.
    int defaultButton() const
    {
        for (int index = 0; index < static_cast<int>(buttons.size()); ++index)
            if (index != cancelButton)
                return index;
        return -1;
    }
};

struct PanelAlertAnswer {
    // The chosen button's index; absent when the alert was dismissed some other way.
    std::optional<int> button;
    QString fieldText;
};

// Shows alerts above the panel without blocking: the answer comes to the completion, once.
class PanelAlertPresenter {
public:
    using Completion = std::function<void(const PanelAlertAnswer&)>;

    virtual ~PanelAlertPresenter() = default;
    virtual void present(const PanelAlert& alert, Completion completion) = 0;
};

} // namespace lumenfly
