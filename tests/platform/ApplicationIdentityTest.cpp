/*
 * Checks how a running program's window and process details are matched to a desktop entry, and
 * which identifier results when none matches. A temporary applications folder is filled with
 * entries, read once into an ApplicationIdentity, and then asked about clients or file paths. The
 * answers come from that one reading, so a folder must be complete before it is read. Identifiers
 * also decide grouping: two processes count as one application when theirs are equal.
 */
#include "platform/ApplicationIdentity.h"

#include "support/FixtureFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace lumenfly;
using namespace lumenfly::test;

namespace {

using Client = ApplicationIdentity::Client;

// An applications folder whose entries each answer one way of telling an application, with
// decoys placed earlier in the folder's order where a looser rule would pick them.
class IdentityFolder {
public:
    IdentityFolder()
    {
        entry("org.gnome.TextEditor.desktop", "Name=Text Editor\nIcon=org.gnome.TextEditor\nExec=gnome-text-editor %U\n");
        // Differs from the next entry's class in the case of one letter. The file name sorts
        // first, so a search that ignored case from the start would stop here and miss the exact
        // match.
        entry("a-chromium.desktop", "Name=Chromium (loose)\nStartupWMClass=Chromium-browser\nExec=chromium-loose\n");
        entry("b-chromium.desktop", "Name=Chromium\nStartupWMClass=chromium-browser\nExec=chromium %U\n");
        // The program is given by its full path, while a client's executable is compared by its
        // last part, "code".
        entry("visual-studio-code.desktop", "Name=Code\nStartupWMClass=Code\nExec=/usr/share/code/code --unity-launch %F\n");
        entry("gimp.desktop", "Name=GIMP\nExec=gimp-2.10 %U\n");
        entry("org.gnome.Nautilus.desktop", "Name=Files\nName[de]=Dateien\nIcon=org.gnome.Nautilus\nExec=nautilus --new-window %U\n");
        // The quoted path holds a space. Splitting the line at spaces would yield "/opt/My" in
        // place of the program, "tool-bin".
        entry("org.example.Tool.desktop", "Name=Tool\nExec=\"/opt/My Tools/tool-bin\" --open %f\n");
        // The word "env" and two assignments come before the real program, so three words must be
        // skipped to reach "slack".
        entry("com.slack.Slack.desktop", "Name=Slack\nExec=env GDK_BACKEND=x11 LANG=C slack %U\n");
        entry("ghost.desktop", "Name=Ghost\nHidden=true\nStartupWMClass=Ghost\nExec=ghost\n");
        // Listed, though not in menus: its windows still belong to it.
        entry("helper.desktop", "Name=Helper\nNoDisplay=true\nExec=helper\n");
        // Written directly because entry() puts Type=Application into what it writes, and this
        // file needs another type.
        writeFile(path("link.desktop"), "[Desktop Entry]\nType=Link\nName=Linky\nStartupWMClass=Linky\nURL=https://example.com\n");
    }

    QString path(const QString& file) const { return QDir(folder.path()).filePath(file); }

    // Public because the tests hand its path to DesktopApplications. The directory and its entries
    // are deleted together with this object.
    QTemporaryDir folder;

private:
    void entry(const QString& file, const QByteArray& keys) { writeFile(path(file), "[Desktop Entry]\nType=Application\n" + keys); }
};

} // namespace

TEST(ApplicationIdentityTest, FindsTheEntryByTheFirstRuleThatMatches)
{
    IdentityFolder folder;
    const auto identity = ApplicationIdentity::read(DesktopApplications({folder.folder.path()}), QStringLiteral("en"));

    struct IdentityCase {
        const char* name;
        // Filled in the order GTK application id, WM_CLASS instance, WM_CLASS class, path of the
        // executable.
        Client client;
        // The desktop file id when an entry matches, else the identifier expected.
        std::optional<QString> bundleIdentifier;
        // Kept apart from the identifier, since a client can have one without an entry: xterm
        // matches no file and is still identified as "XTerm".
        bool hasEntry;
    };
    const auto text = [](const char* value) { return std::optional(QString::fromUtf8(value)); };
    // Rows often carry a second clue that would lead elsewhere. The first has the class "Code",
    // which alone would find visual-studio-code.desktop, so it passes only if the GTK id is tried
    // earlier. In the Exec row neither "tb" nor "Tb" matches, and "/usr/lib/tool/tool-bin" meets
    // "/opt/My Tools/tool-bin" by the file name alone. An executable path is no fallback
    // identifier: "/usr/bin/env" by itself yields nothing.
    const IdentityCase cases[] = {
        {"GTK application id before WM_CLASS", {text("org.gnome.TextEditor"), text("code"), text("Code"), std::nullopt},
            text("org.gnome.TextEditor.desktop"), true},
        {"GTK id naming no entry falls through", {text("org.example.Missing"), text("gimp"), text("Gimp"), std::nullopt}, text("gimp.desktop"), true},
        {"StartupWMClass exactly, past a case-insensitive one earlier", {std::nullopt, text("chromium-browser"), text("chromium-browser"), std::nullopt},
            text("b-chromium.desktop"), true},
        {"StartupWMClass by the instance", {std::nullopt, text("Code"), text("Electron"), std::nullopt}, text("visual-studio-code.desktop"), true},
        {"StartupWMClass case-insensitively", {std::nullopt, text("code"), text("CODE"), std::nullopt}, text("visual-studio-code.desktop"), true},
        {"id by class, case-insensitively", {std::nullopt, text("gimp-2.10"), text("GIMP"), std::nullopt}, text("gimp.desktop"), true},
        {"id by instance", {std::nullopt, text("helper"), text("Unrelated"), std::nullopt}, text("helper.desktop"), true},
        {"last part of a reverse-DNS id", {std::nullopt, text("nautilus"), text("Nautilus"), std::nullopt},
            text("org.gnome.Nautilus.desktop"), true},
        {"Exec program, quoted, by the executable's name", {std::nullopt, text("tb"), text("Tb"), text("/usr/lib/tool/tool-bin")},
            text("org.example.Tool.desktop"), true},
        {"Exec program past an env prefix", {std::nullopt, text("electron"), text("Electron"), text("/usr/lib/slack/slack")},
            text("com.slack.Slack.desktop"), true},
        {"the env prefix itself names no program", {std::nullopt, std::nullopt, std::nullopt, text("/usr/bin/env")}, std::nullopt, false},
        {"no match: the class", {std::nullopt, text("xterm"), text("XTerm"), text("/usr/bin/xterm")}, text("XTerm"), false},
        {"no match and no class: the instance", {std::nullopt, text("xterm"), std::nullopt, std::nullopt}, text("xterm"), false},
        {"nothing told", {}, std::nullopt, false},
        {"a hidden entry does not count", {std::nullopt, text("ghost"), text("Ghost"), text("/usr/bin/ghost")}, text("Ghost"), false},
        {"an entry of another type does not count", {std::nullopt, text("linky"), text("Linky"), std::nullopt}, text("Linky"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto match = identity.identify(c.client);
        EXPECT_EQ(match.bundleIdentifier, c.bundleIdentifier);
        ASSERT_EQ(match.entry.has_value(), c.hasEntry);
        if (match.entry) {
            // A matched entry and the identifier must name the same file. A fallback taken from
            // the class or instance has no entry to compare with.
            EXPECT_EQ(match.entry->desktopFileId, c.bundleIdentifier);
        }
    }
}

TEST(ApplicationIdentityTest, AnswersFromTheFoldersAsTheyWereRead)
{
    IdentityFolder folder;
    const auto identity = ApplicationIdentity::read(DesktopApplications({folder.folder.path()}), QStringLiteral("de"));
    // The removal has to come after the read. A lookup that went back to the disk would no longer
    // find the file and would answer with the bare class "Nautilus" and no entry.
    QFile::remove(folder.path(QStringLiteral("org.gnome.Nautilus.desktop")));

    const auto match = identity.identify({std::nullopt, QStringLiteral("nautilus"), QStringLiteral("Nautilus"), std::nullopt});

    // The path is still reported though the file is gone. "Dateien" shows that the language given
    // to read() selected Name[de] over the plain name "Files".
    EXPECT_EQ(match.entry, (ApplicationIdentity::Entry {QStringLiteral("org.gnome.Nautilus.desktop"), folder.path(QStringLiteral("org.gnome.Nautilus.desktop")),
                               QStringLiteral("Dateien"), QStringLiteral("org.gnome.Nautilus")}));
}

TEST(ApplicationIdentityTest, ProcessesThatShareAnIdentifierAreOneApplication)
{
    IdentityFolder folder;
    const auto identity = ApplicationIdentity::read(DesktopApplications({folder.folder.path()}), QStringLiteral("en"));
    const auto text = [](const char* value) { return std::optional(QString::fromUtf8(value)); };
    const auto identifierOf = [&](const Client& client) { return identity.identify(client).bundleIdentifier; };

    struct GroupCase {
        const char* name;
        Client one;
        Client other;
        bool isOneApplication;
    };
    // In the second row one process matches StartupWMClass=Code, while the other's "electron" and
    // "Electron" match nothing, so its executable name "code" leads to the same entry. The last
    // row shares the instance "xterm", but the class takes precedence, so "XTerm" and "UXTerm"
    // stay apart.
    const GroupCase cases[] = {
        {"one entry, found by its GTK id and by its class", {text("org.gnome.Nautilus"), text("x"), text("X"), std::nullopt},
            {std::nullopt, text("nautilus"), text("Nautilus"), std::nullopt}, true},
        {"one entry, found by its class and by its program", {std::nullopt, text("code"), text("Code"), std::nullopt},
            {std::nullopt, text("electron"), text("Electron"), text("/usr/share/code/code")}, true},
        {"no entry: one class, whatever the instance", {std::nullopt, text("xterm"), text("XTerm"), text("/usr/bin/xterm")},
            {std::nullopt, text("uxterm"), text("XTerm"), text("/usr/bin/xterm")}, true},
        {"no entry: classes differ", {std::nullopt, text("xterm"), text("XTerm"), std::nullopt},
            {std::nullopt, text("xterm"), text("UXTerm"), std::nullopt}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto one = identifierOf(c.one);
        // Needed before the comparison: two missing identifiers would compare equal and pass for
        // one application. The failure message below also dereferences this value.
        ASSERT_TRUE(one.has_value());
        EXPECT_EQ(one == identifierOf(c.other), c.isOneApplication) << one->toStdString();
    }
    // Nothing told makes no application to share.
    EXPECT_EQ(identifierOf({}), std::nullopt);
}

TEST(ApplicationIdentityTest, KnowsTheDesktopFileIdOfAnEntryByItsPath)
{
    IdentityFolder folder;
    const auto identity = ApplicationIdentity::read(DesktopApplications({folder.folder.path()}), QStringLiteral("en"));
    // This folder is not given to DesktopApplications, so files in it are unknown to the identity
    // by their paths.
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    const QString link = QDir(elsewhere.path()).filePath(QStringLiteral("editor-link.desktop"));
    // The link's own name, "editor-link.desktop", matches no entry, so its id can be found only by
    // following it to the target.
    ASSERT_TRUE(QFile::link(folder.path(QStringLiteral("org.gnome.TextEditor.desktop")), link));
    // Shares nothing but its file name with the entry in the folder; both path and contents
    // differ. The name alone has to lead to the id.
    const QString copy = QDir(elsewhere.path()).filePath(QStringLiteral("gimp.desktop"));
    writeFile(copy, "[Desktop Entry]\nType=Application\nName=GIMP\nExec=gimp\n");

    struct PathCase {
        const char* name;
        QString path;
        std::optional<QString> id;
    };
    // The last two rows fail for different reasons: unknown.desktop has a name that no entry
    // carries, while ghost.desktop lies in the folder but is marked Hidden=true and so has no id,
    // even when asked for by its exact path.
    const PathCase cases[] = {
        {"in the folder", folder.path(QStringLiteral("helper.desktop")), QStringLiteral("helper.desktop")},
        {"a link to one in the folder", link, QStringLiteral("org.gnome.TextEditor.desktop")},
        {"outside the folders, by its file name", copy, QStringLiteral("gimp.desktop")},
        {"an entry no folder knows", QDir(elsewhere.path()).filePath(QStringLiteral("unknown.desktop")), std::nullopt},
        {"a hidden entry", folder.path(QStringLiteral("ghost.desktop")), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(identity.desktopFileIdOf(c.path), c.id);
    }
}
