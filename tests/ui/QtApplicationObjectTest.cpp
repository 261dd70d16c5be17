#include "ui/QtApplicationObject.h"

#include "runtime/Localization.h"

#include <QApplication>
#include <QDialog>
#include <QPlainTextEdit>
#include <QPushButton>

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

// The About panel closes from a button of its own, not only from the title bar a window manager may
// not draw, and names the licences of what the program is built from.
TEST(QtApplicationObject, TheAboutPanelClosesFromItsOwnButtonAndShowsTheLicences)
{
    const Localization localization;
    QtApplicationObject application(localization);
    application.showAboutPanel();
    auto panels = aboutPanels();
    ASSERT_EQ(panels.size(), 1u);

    const auto* licences = panels[0]->findChild<QPlainTextEdit*>(QStringLiteral("licences"));
    ASSERT_NE(licences, nullptr);
    EXPECT_TRUE(licences->isReadOnly());
    for (const char* wanted : {"GNU Lesser General Public License", "MIT License", "Permission is hereby granted"})
        EXPECT_TRUE(licences->toPlainText().contains(QString::fromLatin1(wanted))) << wanted;

    auto* close = panels[0]->findChild<QPushButton*>(QStringLiteral("close"));
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->text(), localization.localizedString(QStringLiteral("about.close")));
    close->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(aboutPanels().empty());
}
