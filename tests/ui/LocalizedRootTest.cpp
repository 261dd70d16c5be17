#include "platform/AppLanguage.h"
#include "platform/sim/SimSystemLocale.h"
#include "platform/sim/SimUserDefaults.h"
#include "runtime/Localization.h"
#include "runtime/NotificationCenter.h"
#include "ui/LocalizedRoot.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QLocale>
#include <QPointer>

#include <gtest/gtest.h>

using namespace lumenfly;

namespace {

// An open window whose texts come from the language choice, wired as the app wires it.
class LanguageChange : public testing::Test {
protected:
    void SetUp() override { locale.setPreferredLanguages({QStringLiteral("en-GB")}); }

    QString shownText(const LocalizedRoot& root) const
    {
        const auto* label = qobject_cast<QLabel*>(root.content());
        return label ? label->text() : QString();
    }

    SimUserDefaults defaults;
    SimSystemLocale locale;
    Localization localization {[this] { return AppLanguage::effectiveCode(defaults, locale); }};
    NotificationCenter notificationCenter;
    int builds = 0;
    LocalizedRoot::ContentFactory makeLabel = [this] {
        ++builds;
        return new QLabel(localization.localizedString("menubar.settings"));
    };
};

} // namespace

TEST_F(LanguageChange, OpenRootRebuildsInTheNewLanguage)
{
    LocalizedRoot root(notificationCenter, localization, makeLabel);
    EXPECT_EQ(shownText(root), QStringLiteral("Settings…"));
    EXPECT_EQ(root.languageCode(), QStringLiteral("en"));
    const QPointer<QWidget> firstContent = root.content();

    AppLanguage::setCurrent(defaults, AppLanguage::de);
    EXPECT_EQ(shownText(root), QStringLiteral("Settings…"));
    notificationCenter.post(lumenFlyLanguageChanged());

    EXPECT_EQ(shownText(root), QStringLiteral("Einstellungen …"));
    EXPECT_EQ(root.languageCode(), QStringLiteral("de"));
    EXPECT_EQ(root.content()->locale().language(), QLocale::German);
    EXPECT_EQ(root.content()->parentWidget(), &root);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(firstContent.isNull());

    // Back to the system's choice: the preferred languages decide again.
    AppLanguage::setCurrent(defaults, AppLanguage::system);
    locale.setPreferredLanguages({QStringLiteral("pt-PT")});
    notificationCenter.post(lumenFlyLanguageChanged());
    EXPECT_EQ(shownText(root), QStringLiteral("Ajustes…"));
    EXPECT_EQ(root.content()->locale().territory(), QLocale::Brazil);
}

TEST_F(LanguageChange, SameLanguageKeepsTheContent)
{
    LocalizedRoot root(notificationCenter, localization, makeLabel);
    const auto* content = root.content();
    notificationCenter.post(lumenFlyLanguageChanged());
    EXPECT_EQ(root.content(), content);
    EXPECT_EQ(builds, 1);
}
