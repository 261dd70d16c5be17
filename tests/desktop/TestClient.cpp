#include "TestClient.h"

#include "platform/x11/XConnection.h"
#include "platform/x11/XcbPointer.h"
#include "support/EventLoop.h"

#include <algorithm>
#include <chrono>

namespace lumenfly::test {

namespace {

using namespace std::chrono_literals;

// Only against a hang: the client answers within milliseconds.
constexpr auto answerLimit = 10s;

bool isListed(const XConnection& connection, xcb_atom_t clientList, xcb_window_t window)
{
    const auto cookie = xcb_get_property(connection.handle(), 0, connection.root(), clientList, XCB_ATOM_WINDOW, 0, 4096);
    const XcbPointer<xcb_get_property_reply_t> reply(xcb_get_property_reply(connection.handle(), cookie, nullptr));
    if (!reply || reply->format != 32)
        return false;
    const auto* windows = static_cast<const xcb_window_t*>(xcb_get_property_value(reply.get()));
    const int count = xcb_get_property_value_length(reply.get()) / int(sizeof(xcb_window_t));
    return std::find(windows, windows + count, window) != windows + count;
}

// openbox names itself on the root before it handles map requests, and drops those that come in
// between, so a client started right after it would never see its windows mapped. A window of our
// own that it lists among its clients shows it has got that far; it is gone from the list again
// before the test goes on.
bool waitForWindowManager()
{
    const auto opened = XConnection::open();
    if (!opened)
        return false;
    const XConnection& connection = **opened;
    xcb_connection_t* handle = connection.handle();
    const xcb_atom_t clientList = connection.internAtoms({QStringLiteral("_NET_CLIENT_LIST")}).front();
    const xcb_window_t probe = xcb_generate_id(handle);
    xcb_create_window(handle, XCB_COPY_FROM_PARENT, probe, connection.root(), 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
        XCB_COPY_FROM_PARENT, 0, nullptr);
    auto lastMap = std::chrono::steady_clock::time_point();
    const bool isManaged = spinUntil(
        [&] {
            // Again now and then: a dropped request does not come back.
            if (std::chrono::steady_clock::now() - lastMap > 100ms) {
                xcb_map_window(handle, probe);
                lastMap = std::chrono::steady_clock::now();
            }
            return isListed(connection, clientList, probe);
        },
        answerLimit);
    xcb_destroy_window(handle, probe);
    return isManaged && spinUntil([&] { return !isListed(connection, clientList, probe); }, answerLimit);
}

// "opened main 0x400002" answers "opened main", not "opened main2".
bool answers(const QString& line, const QString& answer)
{
    return line == answer || line.startsWith(answer + QLatin1Char(' '));
}

} // namespace

TestClient::TestClient()
{
    if (!waitForWindowManager())
        return;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QObject::connect(&process, &QProcess::readyReadStandardOutput, &process, [this] { readLines(); });
    process.start(QStringLiteral(LUMENFLY_X11_TEST_CLIENT), {});
    process.waitForStarted();
}

TestClient::~TestClient()
{
    process.disconnect();
    if (!isRunning())
        return;
    process.write("quit\n");
    process.closeWriteChannel();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished();
    }
}

bool TestClient::isRunning() const
{
    return process.state() == QProcess::Running;
}

std::expected<QString, QString> TestClient::request(const QString& command, const QString& answer)
{
    if (!isRunning())
        return std::unexpected(QStringLiteral("x11-test-client is not running"));
    process.write((command + QLatin1Char('\n')).toUtf8());
    const auto line = waitForLine(answer);
    if (!line)
        return std::unexpected(QStringLiteral("x11-test-client did not answer \"%1\"").arg(command));
    if (line->startsWith(QLatin1String("error ")))
        return std::unexpected(*line);
    return *line;
}

std::expected<xcb_window_t, QString> TestClient::open(const QString& name, const QString& options)
{
    const QString command = QStringLiteral("open ") + name + (options.isEmpty() ? QString() : QLatin1Char(' ') + options);
    const auto answer = request(command, QStringLiteral("opened ") + name);
    if (!answer)
        return std::unexpected(answer.error());
    bool isNumber = false;
    const xcb_window_t id = answer->section(QLatin1Char(' '), 2, 2).toUInt(&isNumber, 0);
    if (!isNumber)
        return std::unexpected(QStringLiteral("Unreadable answer: ") + *answer);
    windows[name] = id;
    return id;
}

std::expected<void, QString> TestClient::close(const QString& name)
{
    const auto answer = request(QStringLiteral("close ") + name, QStringLiteral("closed ") + name);
    if (!answer)
        return std::unexpected(answer.error());
    windows.erase(name);
    return {};
}

std::optional<xcb_window_t> TestClient::window(const QString& name) const
{
    const auto found = windows.find(name);
    return found == windows.end() ? std::nullopt : std::optional(found->second);
}

std::optional<QString> TestClient::waitForLine(const QString& prefix)
{
    std::optional<QString> found;
    spinUntil(
        [&] {
            readLines();
            for (qsizetype index = 0; index < unread.size(); ++index) {
                if (answers(unread[index], prefix) || unread[index].startsWith(QLatin1String("error "))) {
                    found = unread.takeAt(index);
                    return true;
                }
            }
            return !isRunning();
        },
        answerLimit);
    return found;
}

void TestClient::readLines()
{
    while (process.canReadLine())
        unread.append(QString::fromUtf8(process.readLine()).chopped(1));
}

} // namespace lumenfly::test
