#include "ui/QtApplicationObject.h"

#include "runtime/Localization.h"

#include <QApplication>
#include <QDialog>

#include <gtest/gtest.h>

using namespace lumenfly;

namespace {

std::vector<QWidget*> aboutPanels()
{
    std::vector<QWidget*> found;
    for (auto* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == QStringLiteral("aboutPanel") && widget->isVisible())
            found.push_back(widget);
    return found;
}

} // namespace

TEST(QtApplicationObject, SeesAModalDialogOnlyWhileItIsUp)
{
    const Localization localization;
    QtApplicationObject application(localization);
    EXPECT_FALSE(application.hasModalWindow());

    QDialog modal;
    modal.setModal(true);
    modal.show();
    EXPECT_TRUE(application.hasModalWindow());
    modal.hide();
    EXPECT_FALSE(application.hasModalWindow());

    // The About panel blocks nothing.
    application.showAboutPanel();
    EXPECT_FALSE(application.hasModalWindow());
}

// Showing About again brings the open panel forward instead of opening a second one; once closed,
// it opens anew.
TEST(QtApplicationObject, ShowsOneAboutPanelAtATime)
{
    const Localization localization;
    {
        QtApplicationObject application(localization);
        application.showAboutPanel();
        application.showAboutPanel();
        auto panels = aboutPanels();
        ASSERT_EQ(panels.size(), 1u);
        EXPECT_EQ(panels[0]->windowTitle(), localization.localizedString(QStringLiteral("about.title")));

        panels[0]->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(aboutPanels().empty());
        application.showAboutPanel();
        EXPECT_EQ(aboutPanels().size(), 1u);
    }
    EXPECT_TRUE(aboutPanels().empty());
}
