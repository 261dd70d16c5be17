#pragma once

#include <QUrl>

#include <vector>

namespace lumenfly {

class QuickLookPanel;

// Drives the system's Quick Look panel for the overlay panel: opens it on a list of files at a
// chosen one, closes it when asked again, and follows the selection while it stays open. Main
// thread only.
class QuickLookController {
public:
    explicit QuickLookController(QuickLookPanel& panel);

    // The application's controller, made on first use over the panel handed to installSharedPanel.
    static QuickLookController& shared();
    // Start-up hands over the system's panel once, before anything asks for shared(); the panel
    // must outlive every use of the controller.
    static void installSharedPanel(QuickLookPanel& panel);

    // Indexes outside the list show its nearest end.
    void toggle(const std::vector<QUrl>& urls, int index);
    void update(const std::vector<QUrl>& urls, int index);
    bool isVisible() const;
    void close();

private:
    void show(const std::vector<QUrl>& urls, int index);

    QuickLookPanel& panel;
};

} // namespace lumenfly
