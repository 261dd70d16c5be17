/*
 * Checks that Qt's own file dialog changes language with the interface setting, both while it is
 * open and when newly made. The test changes a language variable, posts a notification, runs the
 * manual executor and then Qt's event loop, and compares the dialog's texts with fixed English and
 * German ones. Both steps are needed in that order, since the translations are read on the
 * executor before the widgets can change.
 */
#include "app/QtTranslations.h"

#include "runtime/Localization.h"
#include "runtime/ManualExecutor.h"
#include "runtime/NotificationCenter.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace lumenfly {
namespace {

// What a user reads on Qt's own file dialog.
struct DialogTexts {
    QString lookIn;
    QString fileName;
    QString cancel;

    bool operator==(const DialogTexts&) const = default;
};

// A widget that is not found gives an empty string, so a missing one shows up as a failed
// comparison instead of a null dereference.
DialogTexts textsOf(const QFileDialog& dialog)
{
    const auto* lookIn = dialog.findChild<QLabel*>(QStringLiteral("lookInLabel"));
    const auto* fileName = dialog.findChild<QLabel*>(QStringLiteral("fileNameLabel"));
    const auto* buttons = dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    const auto* cancel = buttons ? buttons->button(QDialogButtonBox::Cancel) : nullptr;
    return {lookIn ? lookIn->text() : QString(), fileName ? fileName->text() : QString(), cancel ? cancel->text() : QString()};
}

// Google Test finds this by argument-dependent lookup, so it has to stay in the namespace of
// DialogTexts.
void PrintTo(const DialogTexts& texts, std::ostream* out)
{
    *out << '"' << texts.lookIn.toStdString() << "\", \"" << texts.fileName.toStdString() << "\", \"" << texts.cancel.toStdString() << '"';
}

std::unique_ptr<QFileDialog> fileDialog()
{
    auto dialog = std::make_unique<QFileDialog>();
    // The texts are looked up in child widgets by object name, which a native dialog need not
    // have.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    return dialog;
}

TEST(QtTranslations, QtsFileDialogFollowsTheInterfaceLanguageBackAndForth)
{
    // A label's text() keeps the mnemonic ampersand, so the expected texts carry it too.
    const DialogTexts english {QStringLiteral("Look in:"), QStringLiteral("File &name:"), QStringLiteral("Cancel")};
    const DialogTexts german {QStringLiteral("Suchen in:"), QStringLiteral("Datei&name:"), QStringLiteral("Abbrechen")};
    ASSERT_EQ(textsOf(*fileDialog()), english) << "Qt's texts are not English before any translation";

    QString chosen = QStringLiteral("de");
    NotificationCenter notifications;
    ManualExecutor executor;
    auto translations = std::make_unique<QtTranslations>(Localization([&chosen] { return chosen; }), executor);
    const Subscription following = translations->follow(notifications);
    const auto open = fileDialog();
    // Read off the main thread: nothing changes until the reading is done.
    EXPECT_EQ(textsOf(*open), english);
    executor.runUntilIdle();
    QCoreApplication::processEvents();
    EXPECT_EQ(textsOf(*open), german) << "is qt6-translations-l10n installed?";

    // The open dialog changes with the language, and a new one comes in it.
    const auto switchTo = [&](const char* code) {
        // Set before the post, so that whatever the notification starts reads the new code through
        // the captured reference.
        chosen = QString::fromLatin1(code);
        notifications.post(lumenFlyLanguageChanged());
        executor.runUntilIdle();
        QCoreApplication::processEvents();
    };
    switchTo("en");
    EXPECT_EQ(textsOf(*open), english);
    EXPECT_EQ(textsOf(*fileDialog()), english);
    switchTo("de");
    EXPECT_EQ(textsOf(*open), german);
    EXPECT_EQ(textsOf(*fileDialog()), german);

    // Gone with the application's translations, Qt speaks English again.
    translations.reset();
    QCoreApplication::processEvents();
    EXPECT_EQ(textsOf(*fileDialog()), english);
}

} // namespace
} // namespace lumenfly
