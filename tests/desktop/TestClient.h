#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include <xcb/xcb.h>

#include <expected>
#include <functional>
#include <map>
#include <optional>

namespace lumenfly::test {

// The x11-test-client program on the suite's display ($DISPLAY), driven line by line: windows with
// known titles, classes, types and colours that the backend under test sees as another
// application's. Quits when dropped.
class TestClient {
public:
    TestClient();
    ~TestClient();
    TestClient(const TestClient&) = delete;
    TestClient& operator=(const TestClient&) = delete;

    // Whether it started and still runs; it does not start before the window manager manages windows.
    bool isRunning() const;
    qint64 pid() const { return process.processId(); }

    // Sends one command and waits for its answer (see waitForLine); the error is the client's own
    // ("error ...") or says that it went quiet.
    std::expected<QString, QString> request(const QString& command, const QString& answer);
    // Sends one command without waiting; its answer is for waitForLine.
    void send(const QString& command);
    // "open <name> <options>", e.g. options "title=Notes width=400 height=300 colour=#ff0000";
    // the window's XID once it is mapped.
    std::expected<xcb_window_t, QString> open(const QString& name, const QString& options = {});
    std::expected<void, QString> close(const QString& name);
    std::optional<xcb_window_t> window(const QString& name) const;

    // The next line it said unasked ("key ...", "deleted ...") that is `prefix` or continues it
    // after a space, or the next error it reported; nothing when it went quiet.
    std::optional<QString> waitForLine(const QString& prefix);

    // Copies text(0) to text(count - 1), each 20 ms after the client owned the clipboard with the
    // one before and once a reader was given that one (or the client went quiet waiting), however
    // long the machine keeps the test, the client or the reader waiting. The event loop runs
    // meanwhile. False when a copy failed.
    bool copyEvery20Milliseconds(int count, const std::function<QString(int)>& text);

private:
    void readLines();

    QProcess process;
    QStringList unread;
    std::map<QString, xcb_window_t> windows;
};

} // namespace lumenfly::test
