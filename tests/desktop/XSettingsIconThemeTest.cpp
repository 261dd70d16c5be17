#include "DesktopTest.h"

#include "platform/linux/DesktopIconTheme.h"
#include "platform/x11/XConnection.h"
#include "platform/x11/XcbPointer.h"
#include "support/XSettingsBytes.h"

namespace lumenfly::test {
namespace {

using XSettingsIconThemeTest = DesktopTest;

// A settings manager of the test's own: it owns the screen's settings selection and keeps the
// settings on its window, as gnome-settings-daemon and xfsettsd do.
class SettingsManager {
public:
    explicit SettingsManager(const QString& displayName) : connection(XConnection::open(displayName).value())
    {
        xcb_connection_t* handle = connection->handle();
        const auto atoms = connection->internAtoms({QStringLiteral("_XSETTINGS_S0"), QStringLiteral("_XSETTINGS_SETTINGS")});
        // The suffix 0 is the screen number; the server is started with screen 0.
        selection = atoms[0];
        settingsType = atoms[1];
        window = xcb_generate_id(handle);
        xcb_create_window(handle, XCB_COPY_FROM_PARENT, window, connection->root(), 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
            XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_set_selection_owner(handle, window, selection, XCB_CURRENT_TIME);
    }
    // Destroying the window also drops its property and its hold on the selection. The sync makes
    // that visible to the other connection before the scope is left.
    ~SettingsManager()
    {
        xcb_destroy_window(connection->handle(), window);
        sync();
    }

    // The settings property uses its own atom as its type, which XCB_ATOM_NONE selects here.
    // Another type stores the same bytes under a wrong label.
    void publish(const QByteArray& settings, xcb_atom_t type = XCB_ATOM_NONE)
    {
        xcb_change_property(connection->handle(), XCB_PROP_MODE_REPLACE, window, settingsType,
            type == XCB_ATOM_NONE ? settingsType : type, 8, settings.size(), settings.constData());
        sync();
    }
    void sync()
    {
        const XcbPointer<xcb_get_input_focus_reply_t> reply(
            xcb_get_input_focus_reply(connection->handle(), xcb_get_input_focus(connection->handle()), nullptr));
    }

private:
    std::unique_ptr<XConnection> connection;
    xcb_atom_t selection = XCB_ATOM_NONE;
    xcb_atom_t settingsType = XCB_ATOM_NONE;
    xcb_window_t window = XCB_WINDOW_NONE;
};

TEST_F(XSettingsIconThemeTest, ReadsTheThemeTheRunningSettingsManagerNames)
{
    const XConnection& connection = server().connection();
    EXPECT_EQ(DesktopIconTheme::xsettingsIconThemeName(connection), std::nullopt);
    {
        SettingsManager manager(server().displayName());
        // The selection has an owner now, but its window carries no settings property yet.
        EXPECT_EQ(DesktopIconTheme::xsettingsIconThemeName(connection), std::nullopt);
        const QByteArray settings =
            XSettingsBytes(false).text("Net/ThemeName", "Adwaita-dark").text("Net/IconThemeName", "Papirus-Dark").done();
        manager.publish(settings);
        EXPECT_EQ(DesktopIconTheme::xsettingsIconThemeName(connection), QStringLiteral("Papirus-Dark"));
        // Another client's property of another type is not the settings.
        manager.publish(settings, XCB_ATOM_STRING);
        EXPECT_EQ(DesktopIconTheme::xsettingsIconThemeName(connection), std::nullopt);
    }
    // Gone with its window.
    EXPECT_EQ(DesktopIconTheme::xsettingsIconThemeName(connection), std::nullopt);
}

} // namespace
} // namespace lumenfly::test
