#include "ServedApplication.h"

#include "settings/SettingsScene.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QWindow>

#include <gtest/gtest.h>

namespace lumenfly::test {

namespace {

using namespace std::chrono_literals;
using LanguageOnX11 = ServedApplicationTest;

// "Look in:", "File name:" and "Cancel", as a user reads them on Qt's own file dialog.
QStringList textsOf(const QFileDialog& dialog)
{
    const auto* lookIn = dialog.findChild<QLabel*>(QStringLiteral("lookInLabel"));
    const auto* fileName = dialog.findChild<QLabel*>(QStringLiteral("fileNameLabel"));
    const auto* buttons = dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    const auto* cancel = buttons ? buttons->button(QDialogButtonBox::Cancel) : nullptr;
    return {lookIn ? lookIn->text() : QString(), fileName ? fileName->text() : QString(), cancel ? cancel->text() : QString()};
}

// Picks the language whose name the settings' language menu shows, as a click on it does.
bool chooseLanguage(const QString& shownName)
{
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->findChild<SettingsScene*>())
            continue;
        for (QComboBox* menu : window->findChildren<QComboBox*>()) {
            const int index = menu->findText(shownName);
            if (index < 0)
                continue;
            menu->setCurrentIndex(index);
            emit menu->activated(index);
            return true;
        }
    }
    return false;
}

// Choosing German in the settings turns Qt's own file dialogs German at once, an open one too;
// following the system again turns them back.
TEST_F(LanguageOnX11, QtsFileDialogsFollowTheLanguageChosenInTheSettings)
{
    const QStringList english {QStringLiteral("Look in:"), QStringLiteral("File &name:"), QStringLiteral("Cancel")};
    const QStringList german {QStringLiteral("Suchen in:"), QStringLiteral("Datei&name:"), QStringLiteral("Abbrechen")};
    QFileDialog open;
    open.setOption(QFileDialog::DontUseNativeDialog);
    ASSERT_EQ(textsOf(open), english) << "this session's system language is not English";
    application->scene().openSettings();

    ASSERT_TRUE(chooseLanguage(QStringLiteral("Deutsch"))) << "no language menu in the settings";
    EXPECT_TRUE(spinUntil([&] { return textsOf(open) == german; }, 5s)) << textsOf(open).join(u'|').toStdString();
    QFileDialog later;
    later.setOption(QFileDialog::DontUseNativeDialog);
    EXPECT_EQ(textsOf(later), german);
    later.show();
    if (spinUntil([&] { return later.windowHandle() && later.windowHandle()->isExposed(); }, 5s))
        later.grab().save(QStringLiteral(LUMENFLY_SCREENSHOTS "/file-dialog-de-on-x11.png"));
    later.hide();

    // The menu was built anew in German, where following the system has a name of its own.
    ASSERT_TRUE(chooseLanguage(QStringLiteral("Systemsprache")));
    EXPECT_TRUE(spinUntil([&] { return textsOf(open) == english && textsOf(later) == english; }, 5s))
        << textsOf(open).join(u'|').toStdString();
}

} // namespace

} // namespace lumenfly::test
