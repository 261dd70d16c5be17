#pragma once

#include "platform/ApplicationObject.h"

#include <optional>

namespace lumenfly {

// This application as a test drives it: activeness changes tell the handlers, the rest is counted.
class SimApplicationObject final : public ApplicationObject {
public:
    void setActivationPolicy(ActivationPolicy policy) override { recordedPolicy = policy; }
    // Counted, and the application becomes active.
    void activate() override;
    bool isActive() const override { return active; }
    Subscription onActiveChanged(std::function<void(bool isActive)> handler) override
    {
        return activeChanged.add(std::move(handler));
    }
    bool hasModalWindow() const override { return modalWindow; }
    void showAboutPanel() override { ++aboutPanels; }
    void terminate() override { ++terminations; }

    // Tells the handlers when it changes.
    void setActive(bool isActive);
    void setHasModalWindow(bool hasModal) { modalWindow = hasModal; }

    std::optional<ActivationPolicy> activationPolicy() const { return recordedPolicy; }
    int activationCount() const { return activations; }
    int aboutPanelCount() const { return aboutPanels; }
    int terminateCount() const { return terminations; }

private:
    std::optional<ActivationPolicy> recordedPolicy;
    bool active = false;
    bool modalWindow = false;
    int activations = 0;
    int aboutPanels = 0;
    int terminations = 0;
    SubscriberList<bool> activeChanged;
};

} // namespace lumenfly
