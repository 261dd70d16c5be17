#pragma once

#include "platform/x11/XConnection.h"

#include <QSize>
#include <QString>
#include <QTemporaryDir>

#include <expected>
#include <memory>
#include <optional>
#include <sys/types.h>

namespace lumenfly::test {

// A private X server (Xvfb, on a display number it picks itself) with a real EWMH window manager
// (openbox) on it: the desktop the backend's tests run against. Stopped when dropped.
class XServer {
public:
    // Whether this machine has the programs; the tests skip without them.
    static bool isAvailable();
    // Starts both, the server with one screen of that many pixels, and waits until the window
    // manager has taken the screen; the error says what failed.
    static std::expected<std::unique_ptr<XServer>, QString> start(QSize screenSize = QSize(1280, 800));
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    // ":N"
    const QString& displayName() const { return name; }
    // The test's own connection.
    XConnection& connection() const { return *testConnection; }
    // Ends openbox, which hands its windows back to the root, and starts it again; the error says
    // what failed.
    void stopWindowManager();
    std::optional<QString> startWindowManager();
    // Kills the server at once, as a crash would; its clients, the window manager among them,
    // lose their connections.
    void kill();

private:
    XServer() = default;

    QString name;
    QTemporaryDir configurationFolder;
    pid_t serverProcess = -1;
    pid_t windowManagerProcess = -1;
    std::unique_ptr<XConnection> testConnection;
};

} // namespace lumenfly::test
