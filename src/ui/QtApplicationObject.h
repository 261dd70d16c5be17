#pragma once

#include "platform/ApplicationObject.h"

#include <QObject>
#include <QPointer>

class QDialog;

namespace lumenfly {

class Localization;

// This Qt Widgets application as the shell sees it. Make it after the application object, on the
// main thread.
class QtApplicationObject final : public ApplicationObject {
public:
    explicit QtApplicationObject(const Localization& localization);
    ~QtApplicationObject() override;
    QtApplicationObject(const QtApplicationObject&) = delete;
    QtApplicationObject& operator=(const QtApplicationObject&) = delete;

    // Only recorded: a Qt application without a main window has no taskbar entry already.
    void setActivationPolicy(ActivationPolicy policy) override { recordedPolicy = policy; }
    void activate() override;
    bool isActive() const override;
    Subscription onActiveChanged(std::function<void(bool isActive)> handler) override;
    bool hasModalWindow() const override;
    // One non-modal About dialog; showing it again brings the open one forward.
    void showAboutPanel() override;
    // Quits on the next turn of the event loop, so the caller finishes first.
    void terminate() override;

    ActivationPolicy activationPolicy() const { return recordedPolicy; }

private:
    QDialog* makeAboutPanel() const;

    const Localization& localization;
    ActivationPolicy recordedPolicy = ActivationPolicy::regular;
    bool wasActive;
    SubscriberList<bool> activeChanged;
    QPointer<QDialog> aboutPanel;
    // Ends the connection to the application's state changes with this object.
    QObject context;
};

} // namespace lumenfly
