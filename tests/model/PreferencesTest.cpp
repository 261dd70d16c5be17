/*
 * Checks the values a new Preferences starts with, which assignments reach an observer, and how
 * enum values are read from their raw strings. Each preference is an observable property: get()
 * reads it and a plain assignment stores into it. A NotificationCounter counts what one property
 * announces, so it has to be attached before the assignments it should count. The tests share no
 * state; each one that needs a Preferences builds its own.
 */
#include "ModelTestSupport.h"

#include "model/Preferences.h"

#include <algorithm>
#include <cmath>

using namespace lumenfly;
using lumenfly::test::NotificationCounter;

TEST(PreferencesTest, AFreshInstanceHoldsTheDefaults)
{
    const Preferences preferences;
    EXPECT_EQ(preferences.monitorMode.get(), Preferences::MonitorMode::activeScreen);
    EXPECT_EQ(preferences.clipboardLimit.get(), 50);
    EXPECT_TRUE(preferences.pasteOnSelect.get());
    EXPECT_EQ(preferences.panelSize.get(), Preferences::PanelSize::medium);
    // The list holds pointers so that the loop reads the members themselves. A flag that starts
    // out true, such as pasteOnSelect, does not belong in it.
    for (const auto* flag : {&preferences.launchAtLogin, &preferences.hasCompletedOnboarding, &preferences.showPreviews,
             &preferences.activateOnModifierRelease, &preferences.doubleCommandOpensPanel, &preferences.typeToSearch,
             &preferences.showTabIcons})
        EXPECT_FALSE(flag->get());
    EXPECT_EQ(preferences.specificScreenID.get(), std::nullopt);
    EXPECT_EQ(preferences.overlayFractionX.get(), std::nullopt);
    EXPECT_EQ(preferences.overlayFractionY.get(), std::nullopt);
    EXPECT_EQ(preferences.activeTabID.get(), std::nullopt);
    EXPECT_TRUE(preferences.allowedPluginHashes.get().empty());
    EXPECT_TRUE(preferences.userCreatedPluginPaths.get().empty());
    EXPECT_EQ(preferences.clipboardEnabledKinds.get().size(), 4u);
    // The nine bundle identifiers first, then the desktop file ids of the password managers here.
    const auto& excluded = preferences.clipboardExcludeBundleIDs.get();
    // Nine bundle identifiers and the seven ids below make 16. ASSERT ends the test here, because
    // front() and index 8 would read outside a shorter list.
    ASSERT_EQ(excluded.size(), 16u);
    EXPECT_EQ(excluded.front(), QStringLiteral("com.1password.1password"));
    EXPECT_EQ(excluded[8], QStringLiteral("com.nordsec.nordpass"));
    for (const char* id : {"org.keepassxc.KeePassXC.desktop", "com.bitwarden.desktop.desktop", "bitwarden.desktop", "1password.desktop",
             "org.gnome.seahorse.Application.desktop", "org.kde.kwalletmanager5.desktop", "org.gnome.World.Secrets.desktop"})
        EXPECT_NE(std::ranges::find(excluded, QString::fromLatin1(id)), excluded.end()) << id;
    EXPECT_EQ(preferences.appearance.get(), Appearance::automatic);
    EXPECT_EQ(preferences.hotCorner.get(), HotCorner::off);
    EXPECT_EQ(preferences.tabsPlacement.get(), Preferences::TabsPlacement::top);
    EXPECT_EQ(preferences.panelStyle.get(), Preferences::PanelStyle::solid);
}

TEST(PreferencesTest, AssigningAnEqualValueNotifiesNobody)
{
    Preferences preferences;
    NotificationCounter dim(preferences.backgroundDim), fraction(preferences.overlayFractionX),
        excluded(preferences.clipboardExcludeBundleIDs), hashes(preferences.allowedPluginHashes);

    // Silence here also shows that the dim starts at 0.0.
    preferences.backgroundDim = 0.0;
    EXPECT_EQ(dim.count(), 0);
    // NaN compares unequal even to itself, so both assignments count as changes: 0 before, 2
    // after.
    preferences.backgroundDim = NAN;
    preferences.backgroundDim = NAN;
    EXPECT_EQ(dim.count(), 2);

    preferences.overlayFractionX = std::nullopt;
    EXPECT_EQ(fraction.count(), 0);
    preferences.overlayFractionX = 0.5;
    EXPECT_EQ(fraction.count(), 1);

    // Order is part of this value: the same ids the other way round are a change.
    auto reversed = preferences.clipboardExcludeBundleIDs.get();
    std::ranges::reverse(reversed);
    preferences.clipboardExcludeBundleIDs = reversed;
    EXPECT_EQ(excluded.count(), 1);

    // Here order is not part of the value. The first line takes the property from empty to two
    // hashes and notifies once; the second names the same two and stays silent.
    preferences.allowedPluginHashes = {QStringLiteral("a"), QStringLiteral("b")};
    preferences.allowedPluginHashes = {QStringLiteral("b"), QStringLiteral("a")};
    EXPECT_EQ(hashes.count(), 1);
}

TEST(PreferencesTest, TabsPlacementRawValuesAndOrientation)
{
    EXPECT_EQ(fromRawValue<Preferences::TabsPlacement>(u"side"), Preferences::TabsPlacement::side);
    EXPECT_TRUE(Preferences::isVertical(Preferences::TabsPlacement::side));
    EXPECT_TRUE(Preferences::isVertical(Preferences::TabsPlacement::right));
    EXPECT_FALSE(Preferences::isVertical(Preferences::TabsPlacement::top));
    EXPECT_FALSE(Preferences::isVertical(Preferences::TabsPlacement::hidden));
    // Matching is case-sensitive, and an unknown string gives nullopt instead of some default
    // placement.
    EXPECT_EQ(fromRawValue<Preferences::TabsPlacement>(u"Side"), std::nullopt);
    EXPECT_EQ(fromRawValue<Preferences::TabsPlacement>(u"bottom"), std::nullopt);
    EXPECT_EQ(fromRawValue<HotCorner>(u"bottomRight"), HotCorner::bottomRight);
}
