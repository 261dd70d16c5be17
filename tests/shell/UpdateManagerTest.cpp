#include "shell/UpdateManager.h"

#include "platform/ApplicationObject.h"
#include "platform/Updater.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace lumenfly {
namespace {

class RecordingApplication final : public ApplicationObject {
public:
    explicit RecordingApplication(QStringList& calls) : calls(calls) { }

    void setActivationPolicy(ActivationPolicy) override { }
    void activate() override { calls << "activate"; }
    bool isActive() const override { return false; }
    Subscription onActiveChanged(std::function<void(bool)>) override { return {}; }
    bool hasModalWindow() const override { return false; }
    void showAboutPanel() override { }
    void terminate() override { }

private:
    QStringList& calls;
};

class RecordingUpdater final : public Updater {
public:
    explicit RecordingUpdater(QStringList& calls) : calls(calls) { }

    void start() override { calls << "start"; }
    bool checkForUpdates() override
    {
        calls << "check";
        return canCheck;
    }

    // False by default, so a check ends in the alert unless a test changes it.
    bool canCheck = false;

private:
    QStringList& calls;
};

TEST(UpdateManagerTest, StartsTheUpdaterOnceAndActivatesBeforeEachCheck)
{
    QStringList calls;
    RecordingUpdater updater(calls);
    RecordingApplication application(calls);
    UpdateManager manager(updater, application);
    // Set after construction, which has already recorded "start".
    manager.onManagedByInstaller = [&] { calls << "alert"; };
    EXPECT_EQ(calls, QStringList({"start"}));

    manager.checkForUpdates();
    manager.checkForUpdates();
    // One start, then three entries for each of two checks: seven in all, with no second "start".
    EXPECT_EQ(calls, QStringList({"start", "activate", "check", "alert", "activate", "check", "alert"}));
}

TEST(UpdateManagerTest, AnUpdaterThatCanCheckShowsNoAlert)
{
    QStringList calls;
    RecordingUpdater updater(calls);
    updater.canCheck = true;
    RecordingApplication application(calls);
    UpdateManager manager(updater, application);
    manager.onManagedByInstaller = [&] { calls << "alert"; };

    // With a true answer the callback is set but must stay uncalled.
    manager.checkForUpdates();
    EXPECT_EQ(calls, QStringList({"start", "activate", "check"}));
}

} // namespace
} // namespace lumenfly
