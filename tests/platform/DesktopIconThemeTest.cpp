#include "platform/linux/DesktopIconTheme.h"

#include "support/IconThemes.h"
#include "support/XSettingsBytes.h"

#include <QDir>
#include <QFile>
#include <QIcon>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

using namespace lumenfly;
using namespace lumenfly::test;

namespace {

class DesktopIconThemeTest : public testing::Test {
protected:
    // The user's data in <root>/data, the system's in <root>/system, as XDG_DATA_DIRS names it.
    Paths::Environment environment(std::map<std::string, QString> overrides = {}) const
    {
        std::map<std::string, QString> variables {
            {"HOME", root.filePath(QStringLiteral("home"))},
            {"XDG_DATA_HOME", root.filePath(QStringLiteral("data"))},
            {"XDG_DATA_DIRS", root.filePath(QStringLiteral("system"))},
            {"XDG_CONFIG_HOME", root.filePath(QStringLiteral("config"))},
            {"XDG_CONFIG_DIRS", root.filePath(QStringLiteral("etc"))},
        };
        for (auto& [name, value] : overrides)
            variables[name] = value;
        return [variables](const char* name) -> std::optional<QString> {
            const auto found = variables.find(name);
            if (found == variables.end() || found->second.isNull())
                return std::nullopt;
            return found->second;
        };
    }

    QString userIcons() const { return root.filePath(QStringLiteral("data/icons")); }
    QString systemIcons() const { return root.filePath(QStringLiteral("system/icons")); }

    void write(const QString& relative, const QByteArray& text) const
    {
        const QString path = root.filePath(relative);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    QTemporaryDir root;
};

TEST_F(DesktopIconThemeTest, SearchesTheUsersFoldersBeforeTheSystems)
{
    EXPECT_EQ(DesktopIconTheme::searchPaths(environment({{"XDG_DATA_DIRS", QStringLiteral("/opt/share/:relative:/usr/share")}})),
        (QStringList {userIcons(), root.filePath(QStringLiteral("home/.icons")), QStringLiteral("/opt/share/icons"),
            QStringLiteral("/usr/share/icons")}));
    EXPECT_EQ(DesktopIconTheme::searchPaths(environment({{"XDG_DATA_DIRS", QString()}})).mid(2),
        (QStringList {QStringLiteral("/usr/local/share/icons"), QStringLiteral("/usr/share/icons")}));
}

TEST_F(DesktopIconThemeTest, ChoosesTheFirstInstalledThemeTheDesktopNames)
{
    writeIconTheme(userIcons(), QStringLiteral("Fancy"), {}, {});
    writeIconTheme(systemIcons(), QStringLiteral("Plain"), {}, {});
    writeIconTheme(systemIcons(), QStringLiteral("breeze"), {}, {});
    const QStringList paths {userIcons(), systemIcons()};

    // The settings files name a theme each, or are not there ("").
    struct Case {
        const char* name;
        std::optional<QString> xsettings;
        const char* desktop;
        const char* userGtk;
        const char* userKde;
        const char* systemGtk;
        const char* chosen;
    };
    const Case cases[] = {
        {"the settings manager's first", QStringLiteral("Fancy"), "GNOME", "Plain", "", "", "Fancy"},
        {"GTK's file on GNOME", std::nullopt, "GNOME", "Plain", "Fancy", "", "Plain"},
        {"KDE's file on KDE", std::nullopt, "X-Generic:KDE", "Plain", "Fancy", "", "Fancy"},
        {"an uninstalled theme is passed over", QStringLiteral("Missing"), "GNOME", "Gone", "Plain", "", "Plain"},
        {"a name is not a path", QStringLiteral("../data/icons/Fancy"), "GNOME", "", "", "", "breeze"},
        {"the system's GTK file without the user's", std::nullopt, "GNOME", "", "", "breeze", "breeze"},
        {"the user's GTK file before the system's", std::nullopt, "GNOME", "Plain", "", "breeze", "Plain"},
        {"KDE's file where GTK's names none", std::nullopt, "GNOME", "", "Fancy", "", "Fancy"},
        {"none named", std::nullopt, "GNOME", "", "", "", "breeze"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(QDir(root.filePath(QStringLiteral("config"))).removeRecursively());
        ASSERT_TRUE(QDir(root.filePath(QStringLiteral("etc"))).removeRecursively());
        if (*c.userGtk)
            write(QStringLiteral("config/gtk-3.0/settings.ini"),
                QByteArray("[Settings]\ngtk-theme-name=Adwaita-dark\ngtk-icon-theme-name = ") + c.userGtk + "\n");
        if (*c.userKde)
            write(QStringLiteral("config/kdeglobals"), QByteArray("[General]\nColorScheme=BreezeDark\n\n[Icons]\nTheme=") + c.userKde + "\n");
        if (*c.systemGtk)
            write(QStringLiteral("etc/gtk-4.0/settings.ini"), QByteArray("[Settings]\ngtk-icon-theme-name=") + c.systemGtk + "\n");
        EXPECT_EQ(DesktopIconTheme::chosenName(paths, environment({{"XDG_CURRENT_DESKTOP", QString::fromLatin1(c.desktop)}}), c.xsettings),
            QString::fromLatin1(c.chosen));
    }
}

TEST_F(DesktopIconThemeTest, FallsBackOnWhatTheDesktopsInstallThenHicolor)
{
    writeIconTheme(systemIcons(), QStringLiteral("hicolor"), {}, {});
    EXPECT_EQ(DesktopIconTheme::chosenName({systemIcons()}, environment(), std::nullopt), QStringLiteral("hicolor"));
    writeIconTheme(systemIcons(), QStringLiteral("breeze"), {}, {});
    EXPECT_EQ(DesktopIconTheme::chosenName({systemIcons()}, environment(), std::nullopt), QStringLiteral("breeze"));
    writeIconTheme(systemIcons(), QStringLiteral("Adwaita"), {}, {});
    EXPECT_EQ(DesktopIconTheme::chosenName({systemIcons()}, environment(), std::nullopt), QStringLiteral("Adwaita"));
}

// Under a bare window manager Qt knows only hicolor: the chosen theme gives file types their icons,
// with hicolor's after it and the pictures outside any theme last.
TEST_F(DesktopIconThemeTest, GivesQtTheChosenThemeAndItsSearchPaths)
{
    const KeptIconTheme kept;
    QIcon::setThemeName(QString());
    writeIconTheme(userIcons(), QStringLiteral("Fancy"), {}, {{QStringLiteral("mimetypes"), QStringLiteral("text-plain"), Qt::green}});
    writeIconTheme(systemIcons(), QStringLiteral("hicolor"), {}, {{QStringLiteral("apps"), QStringLiteral("some-app"), Qt::blue}});
    QImage unthemed(48, 48, QImage::Format_ARGB32);
    unthemed.fill(Qt::magenta);
    ASSERT_TRUE(QDir().mkpath(root.filePath(QStringLiteral("system/pixmaps"))));
    ASSERT_TRUE(unthemed.save(root.filePath(QStringLiteral("system/pixmaps/old-app.png"))));
    ASSERT_TRUE(QIcon::fromTheme(QStringLiteral("text-plain")).isNull());

    DesktopIconTheme::use(environment(), QStringLiteral("Fancy"));

    EXPECT_EQ(QIcon::themeName(), QStringLiteral("Fancy"));
    const QStringList ours = DesktopIconTheme::searchPaths(environment());
    EXPECT_EQ(QIcon::themeSearchPaths().mid(0, ours.size()), ours);
    const QIcon text = QIcon::fromTheme(QStringLiteral("text-plain"));
    ASSERT_FALSE(text.isNull());
    EXPECT_EQ(text.pixmap(32).toImage().pixelColor(16, 16), QColor(Qt::green));
    const QIcon application = QIcon::fromTheme(QStringLiteral("some-app"));
    ASSERT_FALSE(application.isNull());
    EXPECT_EQ(application.pixmap(32).toImage().pixelColor(16, 16), QColor(Qt::blue));
    const QIcon old = QIcon::fromTheme(QStringLiteral("old-app"));
    ASSERT_FALSE(old.isNull());
    EXPECT_EQ(old.pixmap(32).toImage().pixelColor(16, 16), QColor(Qt::magenta));
}

TEST_F(DesktopIconThemeTest, ReadsTextSettingsOfTheSettingsManager)
{
    const QString name = QStringLiteral("Net/IconThemeName");
    for (const bool isBigEndian : {false, true}) {
        SCOPED_TRACE(isBigEndian ? "big-endian" : "little-endian");
        const QByteArray settings = XSettingsBytes(isBigEndian)
                                        .integer("Xft/DPI", 98304)
                                        .color("Gtk/Color")
                                        .text("Net/ThemeName", "Adwaita-dark")
                                        .text(name.toLatin1(), "Papirus-Dark")
                                        .done();
        EXPECT_EQ(DesktopIconTheme::xsettingsText(settings, name), QStringLiteral("Papirus-Dark"));
        EXPECT_EQ(DesktopIconTheme::xsettingsText(settings, QStringLiteral("Xft/DPI")), std::nullopt);
        EXPECT_EQ(DesktopIconTheme::xsettingsText(settings, QStringLiteral("Net/CursorThemeName")), std::nullopt);
        // Cut anywhere, the bytes name nothing and are never read past their end.
        const qsizetype whole = settings.size();
        for (qsizetype length = 0; length < whole; ++length)
            EXPECT_EQ(DesktopIconTheme::xsettingsText(settings.left(length), name), std::nullopt) << length;
    }
    QByteArray unknownOrder = XSettingsBytes(false).text(name.toLatin1(), "Papirus").done();
    unknownOrder[0] = 2;
    EXPECT_EQ(DesktopIconTheme::xsettingsText(unknownOrder, name), std::nullopt);
    QByteArray unknownType = XSettingsBytes(false).text(name.toLatin1(), "Papirus").done();
    unknownType[12] = 9;
    EXPECT_EQ(DesktopIconTheme::xsettingsText(unknownType, name), std::nullopt);
}

} // namespace
