#include "SearchFixtures.h"

#include "runtime/Localization.h"

#include <gtest/gtest.h>

#include <map>

using namespace lumenfly;
using namespace lumenfly::test;

namespace {

QByteArray entry(const QByteArray& keys)
{
    return "# made by a test\n[Desktop Entry]\nType=Application\nExec=true\n" + keys + "\n[Desktop Action New]\nName=Not this one\n";
}

struct Found {
    QString name;
    int rootIndex;
    int depth;
    bool operator==(const Found&) const = default;
};

void PrintTo(const Found& found, std::ostream* out)
{
    *out << "'" << found.name.toStdString() << "' root " << found.rootIndex << " depth " << found.depth;
}

} // namespace

TEST(DesktopEntryScan, ListsTheApplicationsAMenuWouldShow)
{
    BundleTree tree;
    const QString user = tree.path("user/applications");
    const QString system = tree.path("system/applications");
    const QString program = tree.path("bin/present");
    writeFile(program, "#!/bin/sh\n");
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    writeFile(system + "/org.gnome.Calculator.desktop", entry("Name=Calculator\nName[de]=Taschenrechner\nName[pt]=Calculadora"));
    writeFile(system + "/org.example.Portuguese.desktop", entry("Name=Editor\nName[pt_BR]=Editor BR\nName[pt]=Editor PT"));
    writeFile(system + "/org.example.Escaped.desktop", entry("Name=Two\\sWords"));
    writeFile(system + "/org.example.Unnamed.desktop", entry(""));
    writeFile(system + "/kde4/konsole.desktop", entry("Name=Konsole"));
    writeFile(system + "/kde4/deeper/too-deep.desktop", entry("Name=Too Deep"));
    writeFile(system + "/org.example.NoDisplay.desktop", entry("Name=Helper\nNoDisplay=true"));
    writeFile(system + "/org.example.Hidden.desktop", entry("Name=Removed\nHidden=true"));
    writeFile(system + "/org.example.Missing.desktop", entry("Name=Missing\nTryExec=lumenfly-no-such-program"));
    writeFile(system + "/org.example.Present.desktop", entry("Name=Present\nTryExec=" + program.toUtf8()));
    writeFile(system + "/org.example.Link.desktop", "[Desktop Entry]\nType=Link\nName=Web\nURL=https://example.com\n");
    writeFile(system + "/org.example.Broken.desktop", "[Something Else]\nType=Application\nName=Broken\n");
    writeFile(system + "/notes.txt", "Name=Not an entry");
    // The user's copy of an id overrides the system's, whether it renames or hides it.
    writeFile(user + "/org.example.Renamed.desktop", entry("Name=Mine"));
    writeFile(system + "/org.example.Renamed.desktop", entry("Name=Theirs"));
    writeFile(user + "/org.example.Unwanted.desktop", entry("Name=Unwanted\nHidden=true"));
    writeFile(system + "/org.example.Unwanted.desktop", entry("Name=Unwanted"));

    struct LanguageCase {
        const char* language;
        std::map<QString, Found> expected;
    };
    const std::map<QString, Found> common {
        {"kde4-konsole", {"Konsole", 1, 2}},
        {"org.example.Escaped", {"Two Words", 1, 1}},
        {"org.example.Unnamed", {"org.example.Unnamed", 1, 1}},
        {"org.example.Present", {"Present", 1, 1}},
        {"org.example.Renamed", {"Mine", 0, 1}},
    };
    const auto with = [&](QString calculator, QString editor) {
        auto expected = common;
        expected["org.gnome.Calculator"] = {calculator, 1, 1};
        expected["org.example.Portuguese"] = {editor, 1, 1};
        return expected;
    };
    const LanguageCase cases[] = {
        {"en", with("Calculator", "Editor")},
        {"de", with("Taschenrechner", "Editor")},
        {"pt-BR", with("Calculadora", "Editor BR")},
        {"pt", with("Calculadora", "Editor PT")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        const auto scan = AppIndex::desktopEntryScan(Localization([code = QString::fromUtf8(c.language)] { return code; }));
        std::map<QString, Found> found;
        for (const auto& app : scan({QUrl::fromLocalFile(user), QUrl::fromLocalFile(system)})) {
            ASSERT_TRUE(app.bundleID.has_value());
            EXPECT_EQ(app.pathKey, AppIndex::canonicalPath(app.url));
            found[*app.bundleID] = {app.name, app.rootIndex, app.depth};
        }
        EXPECT_EQ(found, c.expected);
    }
}

TEST(DesktopEntryScan, DefaultRootsFollowTheXDGDataFolders)
{
    struct RootsCase {
        const char* name;
        std::map<std::string, QString> environment;
        QStringList expected;
    };
    const RootsCase cases[] = {
        {"defaults", {{"HOME", "/home/u"}},
            {"/home/u/.local/share/applications", "/usr/local/share/applications", "/usr/share/applications"}},
        {"set", {{"HOME", "/home/u"}, {"XDG_DATA_HOME", "/data"}, {"XDG_DATA_DIRS", "/var/lib/flatpak/exports/share:/usr/share/"}},
            {"/data/applications", "/var/lib/flatpak/exports/share/applications", "/usr/share/applications"}},
        {"relative entries are ignored", {{"HOME", "/home/u"}, {"XDG_DATA_HOME", "data"}, {"XDG_DATA_DIRS", "share::/opt/share"}},
            {"/home/u/.local/share/applications", "/opt/share/applications"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto roots = AppIndex::defaultSearchRoots([&](const char* name) -> std::optional<QString> {
            const auto value = c.environment.find(name);
            return value == c.environment.end() ? std::nullopt : std::optional(value->second);
        });
        QStringList paths;
        for (const auto& root : roots)
            paths << root.toLocalFile();
        EXPECT_EQ(paths, c.expected);
    }
}
