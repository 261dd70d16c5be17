/*
 * Installs the built application into a temporary prefix, runs xdg-open on a plugin link and waits
 * for the running application to show its new-plugin dialog. The application lives in the test's
 * own process, so the fixture's helper keeps the event loop turning while a child process runs; a
 * blocking wait would leave the link unanswered. Teardown runs the uninstall script before the
 * base class does its own.
 */
#include "ServedApplication.h"

#include "model/ConfigurationStore.h"
#include "model/PanelTab.h"
#include "model/RowRegistry.h"
#include "model/TabRow.h"
#include "plugins/PluginApproval.h"
#include "shell/ApplicationScene.h"
#include "support/EventLoop.h"
#include "ui/DialogPresenter.h"

#include <QDialog>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace lumenfly::test {

namespace {

using namespace std::chrono_literals;

// What a user's script or launcher runs: an installed Lumenfly, then xdg-open of a lumenfly:// link
// in a session without a desktop environment (openbox alone), where xdg-open reads the entry's Exec
// line itself.
class InstalledEntryOnX11 : public ServedApplicationTest {
protected:
    void TearDown() override
    {
        if (!prefix.path().isEmpty() && QFile::exists(QStringLiteral(LUMENFLY_BUILD_DIR "/install_manifest.txt")))
            run(QStringLiteral("bash"), {QStringLiteral(LUMENFLY_SOURCE_DIR "/scripts/desktop-install.sh"), QStringLiteral("uninstall"),
                prefix.path(), QStringLiteral(LUMENFLY_BUILD_DIR)}, QProcessEnvironment::systemEnvironment());
        ServedApplicationTest::TearDown();
    }

    // Runs to its end while the application answers from the event loop; its output and exit code.
    static std::pair<int, QString> run(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment)
    {
        QProcess process;
        process.setProcessEnvironment(environment);
        // Error output joins standard output, so the failure messages of the callers show both.
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(program, arguments);
        if (!spinUntil([&] { return process.state() == QProcess::NotRunning; }, 120s))
            return {-1, QStringLiteral("still running")};
        const QString output = QString::fromLocal8Bit(process.readAll());
        // A crash gives -1, as the timeout above does, so a caller that compares with 0 takes
        // neither for success.
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, output};
    }

    // Removed from disk when the fixture is destroyed, which is after TearDown, so the uninstall
    // still finds it.
    QTemporaryDir prefix;
};

TEST_F(InstalledEntryOnX11, XdgOpenWithoutADesktopEnvironmentHandsALinkToTheRunningLumenfly)
{
    ConfigurationStore& store = *application->scene().delegate().store();
    QTemporaryDir plugins;
    auto row = std::make_shared<TabRow>(TabRowType::plugins);
    row->folderPath = std::optional(plugins.path());
    store.activeTab()->rows = {row};
    store.save();
    coordinator()->registry().reload();

    ASSERT_TRUE(prefix.isValid());
    const auto [installed, installOutput] = run(QStringLiteral("bash"), {QStringLiteral(LUMENFLY_SOURCE_DIR "/scripts/desktop-install.sh"),
        QStringLiteral("install"), prefix.path(), QStringLiteral(LUMENFLY_BUILD_DIR)}, QProcessEnvironment::systemEnvironment());
    ASSERT_EQ(installed, 0) << installOutput.toStdString();

    QProcessEnvironment session = QProcessEnvironment::systemEnvironment();
    // xdg-open recognises a desktop environment by variables such as the first four, and BROWSER
    // can name a program for it to open links with. Either could lead it past the installed entry.
    for (const char* desktop : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID", "BROWSER"})
        session.remove(QString::fromLatin1(desktop));
    // The prefix's entries are the only ones the session has.
    session.insert(QStringLiteral("XDG_DATA_DIRS"), prefix.filePath(QStringLiteral("share")));
    const auto [opened, openOutput] = run(QStringLiteral("xdg-open"), {QStringLiteral("lumenfly://plugins/new")}, session);
    // A failure here doesn't end the test: the wait below still shows whether the link arrived.
    EXPECT_EQ(opened, 0) << openOutput.toStdString();
    QDialog* dialog = nullptr;
    EXPECT_TRUE(spinUntil(
        [&] {
            dialog = DialogPresenter::openDialog(SystemPluginAlertPresenter::newPluginKind);
            return dialog && dialog->isVisible();
        },
        30s))
        << "the link never opened the new-plugin question; xdg-open said: " << openOutput.toStdString();
    // Closes the question before teardown; the pointer is null if the last look found no dialog.
    if (dialog)
        dialog->reject();
}

} // namespace

} // namespace lumenfly::test
