/*
 * Checks how the launch-at-login preference and the system's login item are kept in step, using a
 * fake item whose status and failures are set by hand. Syncing goes from the item to the
 * preference, and only the enabled status counts as on. Setting goes from a wanted value to the
 * item, answers with the state that results and logs an error when the item refuses.
 */
#include "shell/LaunchAtLogin.h"

#include "model/Preferences.h"
#include "platform/LoginItem.h"
#include "runtime/LogCaptureSink.h"

#include <gtest/gtest.h>

#include <optional>

namespace lumenfly {
namespace {

class FakeLoginItem final : public LoginItem {
public:
    LoginItemStatus status() const override { return current; }
    std::expected<void, QString> registerItem() override { return change(LoginItemStatus::enabled); }
    std::expected<void, QString> unregisterItem() override { return change(LoginItemStatus::notRegistered); }

    LoginItemStatus current = LoginItemStatus::notRegistered;
    // The next call fails with this description and leaves the status as it is.
    std::optional<QString> refusal;

private:
    // Both requests end here. The refusal is not used up by a call, so calls keep failing until it
    // is reset.
    std::expected<void, QString> change(LoginItemStatus to)
    {
        if (refusal)
            return std::unexpected(*refusal);
        current = to;
        return {};
    }
};

TEST(LaunchAtLoginTest, SyncFollowsTheLoginItemAndOnlyEnabledCountsAsOn)
{
    struct Case {
        const char* name;
        LoginItemStatus status;
        bool preferenceBefore;
        bool preferenceAfter;
    };
    const Case cases[] = {
        {"enabled", LoginItemStatus::enabled, false, true},
        {"not registered", LoginItemStatus::notRegistered, true, false},
        {"waiting for the user's approval", LoginItemStatus::requiresApproval, true, false},
        {"not found", LoginItemStatus::notFound, true, false},
        {"already in step", LoginItemStatus::enabled, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Preferences preferences;
        preferences.launchAtLogin.set(c.preferenceBefore);
        int told = 0;
        // Attached after the starting value is set, so that write is not counted and told holds
        // only what the sync causes.
        auto observation = preferences.launchAtLogin.observe([&](bool) { ++told; });
        FakeLoginItem loginItem;
        loginItem.current = c.status;

        syncLaunchAtLogin(preferences, loginItem);
        EXPECT_EQ(preferences.launchAtLogin.get(), c.preferenceAfter);
        // A sync that finds the preference already right must not notify: going from true to true
        // expects 0 calls, from false to true expects 1.
        EXPECT_EQ(told, c.preferenceBefore != c.preferenceAfter ? 1 : 0);
    }
}

TEST(LaunchAtLoginTest, SettingAnswersTheRealStateAndLogsARefusal)
{
    struct Case {
        const char* name;
        LoginItemStatus statusBefore;
        bool enable;
        std::optional<QString> refusal;
        // What setLaunchAtLogin returns is whether the item is on afterwards, not whether the call
        // succeeded. A refused switch-off leaves the item enabled and therefore answers true.
        bool answer;
        // The full error text, or null when the log must stay empty.
        const char* logged;
    };
    const Case cases[] = {
        {"enabling", LoginItemStatus::notRegistered, true, std::nullopt, true, nullptr},
        {"disabling", LoginItemStatus::enabled, false, std::nullopt, false, nullptr},
        {"enabling refused", LoginItemStatus::notRegistered, true, "Operation not permitted", false,
            "Автозапуск: не удалось включить — Operation not permitted"},
        {"disabling refused", LoginItemStatus::enabled, false, "No such file", true,
            "Автозапуск: не удалось выключить — No such file"},
        {"enabling refused while waiting for approval", LoginItemStatus::requiresApproval, true,
            "Needs approval in the settings", false,
            "Автозапуск: не удалось включить — Needs approval in the settings"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogCaptureSink logs;
        ScopedLogSink scopedSink(logs);
        FakeLoginItem loginItem;
        loginItem.current = c.statusBefore;
        loginItem.refusal = c.refusal;

        EXPECT_EQ(setLaunchAtLogin(loginItem, c.enable), c.answer);
        if (!c.logged) {
            EXPECT_TRUE(logs.records().empty());
            continue;
        }
        const auto records = logs.records();
        // Stops the test on a wrong count, since front() below needs a record to exist.
        ASSERT_EQ(records.size(), 1u);
        EXPECT_TRUE(logs.contains("coordinator", LogType::error, QString::fromUtf8(c.logged)));
        // Values put into the message must be marked public too, not just its fixed text.
        for (const auto& argument : records.front().arguments)
            EXPECT_EQ(argument.privacy, LogPrivacy::publicValue);
    }
}

TEST(LaunchAtLoginTest, AnItemAwaitingApprovalTurnsThePreferenceOffAtTheNextLaunch)
{
    Preferences preferences;
    preferences.launchAtLogin.set(true);
    FakeLoginItem loginItem;
    // The user switched it on, then the desktop asked for approval that never came.
    loginItem.current = LoginItemStatus::requiresApproval;

    // Nothing is set on the item here: the sync alone overrules the stored true, because the
    // item's status wins over the preference.
    syncLaunchAtLogin(preferences, loginItem);
    EXPECT_FALSE(preferences.launchAtLogin.get());
}

} // namespace
} // namespace lumenfly
