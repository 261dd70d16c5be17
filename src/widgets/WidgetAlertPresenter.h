#pragma once

#include "runtime/CancellationToken.h"
#include "runtime/Localization.h"

#include <QString>

#include <functional>
#include <optional>

namespace lumenfly {

class Queue;

// What the widgets row asks the user. Main thread only. A question returns at once and answers
// once, after it has closed; `ending` ends it while it is open, unanswered.
class WidgetAlertPresenter {
public:
    virtual ~WidgetAlertPresenter() = default;
    // The name of a new widget as typed, untrimmed and possibly empty; nothing when cancelled.
    // A presenter that cannot ask answers as if cancelled.
    virtual void askForNewWidget(CancellationToken ending, std::function<void(std::optional<QString>)> completion) = 0;
};

// The question as a dialog above the panel, answered on the main queue; the window that had the
// keyboard gets it back, whatever the answer.
class SystemWidgetAlertPresenter final : public WidgetAlertPresenter {
public:
    static const QString newWidgetKind;

    // The queue must outlive this object and its dialogs.
    SystemWidgetAlertPresenter(Localization localization, Queue& mainQueue);
    // One name field; Return creates.
    void askForNewWidget(CancellationToken ending, std::function<void(std::optional<QString>)> completion) override;

private:
    Localization localization;
    Queue& mainQueue;
};

} // namespace lumenfly
