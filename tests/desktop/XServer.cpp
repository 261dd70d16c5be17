/*
 * Runs a headless X server and a window manager as child processes for the tests and ends them
 * again. start() forks Xvfb, learns its display number through a pipe, opens the test's
 * connection, sets DISPLAY and then launches openbox, which inherits that variable, so the order
 * of these steps matters. An early return drops the half-built object, and its destructor ends
 * whatever is already running. A process id of -1 means there is nothing to signal or reap.
 */
#include "XServer.h"

#include "platform/x11/XProperties.h"
#include "platform/x11/XcbPointer.h"

#include <QFile>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace lumenfly::test {

namespace {

using namespace std::chrono_literals;

// Generous: a loaded machine starts both in well under a second.
constexpr auto startLimit = 20s;

// Returns the child's pid, or -1 when fork fails. A program that cannot be executed still yields a
// pid; that child exits with 127. The program must be a path, since execve does not search PATH.
pid_t spawn(const QString& program, const QStringList& arguments, int keptDescriptor = -1)
{
    std::vector<QByteArray> storage {program.toLocal8Bit()};
    for (const QString& argument : arguments)
        storage.push_back(argument.toLocal8Bit());
    // Built before the fork, because allocating in the child is not async-signal-safe. The
    // pointers refer into storage, which therefore has to stay untouched until execve.
    std::vector<char*> argv;
    for (auto& item : storage)
        argv.push_back(item.data());
    argv.push_back(nullptr);

    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child != 0)
        return child;
    // In the child only async-signal-safe calls until exec. A test process that crashes or is
    // killed must not leave its X server behind.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // If the parent died between fork and prctl, the death signal would never arrive; a changed
    // parent pid reveals that case.
    if (getppid() != parent)
        _exit(1);
    // Their chatter would only clutter the test output.
    const int quiet = open("/dev/null", O_WRONLY);
    dup2(quiet, STDOUT_FILENO);
    dup2(quiet, STDERR_FILENO);
    // Clears close-on-exec in the child alone; the parent's descriptor keeps its flag.
    if (keptDescriptor >= 0)
        fcntl(keptDescriptor, F_SETFD, 0);
    execve(argv[0], argv.data(), environ);
    // Unlike exit, this runs no exit handlers and flushes no stdio buffers copied from the parent.
    _exit(127);
}

// Blocks until the process has ended and been reaped. The guard matters because kill with 0 or -1
// would signal a whole group or every process allowed; resetting to -1 makes a second call
// harmless.
void stop(pid_t& process)
{
    if (process <= 0)
        return;
    kill(process, SIGTERM);
    waitpid(process, nullptr, 0);
    process = -1;
}

// The display number Xvfb writes once it listens, or nothing when it gives up first.
std::optional<int> readDisplayNumber(int descriptor)
{
    // A read may deliver only part of the number, so text collects until the newline: "1" followed
    // by "2\n" gives 12.
    QByteArray text;
    const auto deadline = std::chrono::steady_clock::now() + startLimit;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd readable {descriptor, POLLIN, 0};
        // Waits in slices of 100 ms, so that a timeout or an interrupted poll leads back to the
        // deadline check.
        if (poll(&readable, 1, 100) <= 0)
            continue;
        char buffer[32];
        const ssize_t count = read(descriptor, buffer, sizeof buffer);
        // End of file means that Xvfb has gone, as start() closes its own copy of the write end
        // before reading.
        if (count <= 0)
            return std::nullopt;
        text.append(buffer, count);
        if (text.contains('\n')) {
            bool isNumber = false;
            const int number = text.trimmed().toInt(&isNumber);
            return isNumber ? std::optional<int>(number) : std::nullopt;
        }
    }
    return std::nullopt;
}

// An absent property comes back with format 0 and one of another type without a value; both count
// as no window manager. Four bytes are exactly one window id.
bool hasWindowManager(const XConnection& connection)
{
    const xcb_atom_t check = connection.internAtoms({QStringLiteral("_NET_SUPPORTING_WM_CHECK")}).front();
    const auto cookie = xcb_get_property(connection.handle(), 0, connection.root(), check, XCB_ATOM_WINDOW, 0, 1);
    const XcbPointer<xcb_get_property_reply_t> reply(xcb_get_property_reply(connection.handle(), cookie, nullptr));
    return reply && reply->format == 32 && xcb_get_property_value_length(reply.get()) == 4;
}

// The server handles one connection's requests in order, so a reply to this one proves that the
// earlier ones were processed.
void sync(const XConnection& connection)
{
    std::free(xcb_get_input_focus_reply(connection.handle(), xcb_get_input_focus(connection.handle()), nullptr));
}

bool isClient(const XConnection& connection, xcb_window_t window)
{
    const auto clients = XProperties::windows(XProperties::read(connection, connection.root(), connection.atoms().netClientList));
    return clients && std::ranges::find(*clients, window) != clients->end();
}

// The condition is tested before the clock, so one that already holds succeeds even with a limit
// of zero.
bool waitFor(const std::function<bool()>& isDone, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!isDone()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QThread::msleep(5);
    }
    return true;
}

// openbox claims the screen before it has finished starting, and a window mapped in between is
// never managed; so a probe window is mapped until the window manager takes one.
bool managesWindows(const XConnection& connection)
{
    const xcb_window_t probe = xcb_generate_id(connection.handle());
    xcb_create_window(connection.handle(), XCB_COPY_FROM_PARENT, probe, connection.root(), 0, 0, 10, 10, 0,
        XCB_WINDOW_CLASS_INPUT_OUTPUT, connection.screen().root_visual, 0, nullptr);
    bool isManaged = false;
    const auto deadline = std::chrono::steady_clock::now() + startLimit;
    while (!isManaged && std::chrono::steady_clock::now() < deadline) {
        xcb_map_window(connection.handle(), probe);
        sync(connection);
        isManaged = waitFor([&] { return isClient(connection, probe); }, 250ms);
        // Mapping a mapped window does nothing; only after an unmap does the next round raise a
        // fresh request. At 250 ms a failed round, 20 s allow about 80 tries.
        xcb_unmap_window(connection.handle(), probe);
        sync(connection);
    }
    xcb_destroy_window(connection.handle(), probe);
    sync(connection);
    // Gone from the list before any test counts the clients.
    return isManaged && waitFor([&] { return !isClient(connection, probe); }, startLimit);
}

} // namespace

bool XServer::isAvailable()
{
    return !QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()
        && !QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty();
}

std::expected<std::unique_ptr<XServer>, QString> XServer::start(QSize screenSize)
{
    std::unique_ptr<XServer> server(new XServer);
    int pipe[2];
    // Both ends start as close-on-exec, so the read end does not leak into Xvfb; spawn() lifts the
    // flag for the write end only.
    if (pipe2(pipe, O_CLOEXEC) != 0)
        return std::unexpected(QStringLiteral("No pipe for Xvfb: %1").arg(QString::fromLocal8Bit(strerror(errno))));
    // The child keeps the write end open across exec.
    server->serverProcess = spawn(QStandardPaths::findExecutable(QStringLiteral("Xvfb")),
        {QStringLiteral("-displayfd"), QString::number(pipe[1]), QStringLiteral("-screen"), QStringLiteral("0"),
            QStringLiteral("%1x%2x24").arg(screenSize.width()).arg(screenSize.height()), QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-noreset")},
        pipe[1]);
    // Must precede the read: with this copy open, an Xvfb that exits early would cause no end of
    // file, only the full timeout.
    close(pipe[1]);
    const auto number = server->serverProcess > 0 ? readDisplayNumber(pipe[0]) : std::nullopt;
    close(pipe[0]);
    if (!number)
        return std::unexpected(QStringLiteral("Xvfb did not start."));
    server->name = QStringLiteral(":%1").arg(*number);

    auto connection = XConnection::open(server->name);
    if (!connection)
        return std::unexpected(connection.error());
    server->testConnection = std::move(*connection);

    // Changes the environment of the whole test process, which spawn() hands on to openbox.
    qputenv("DISPLAY", server->name.toLocal8Bit());
    // Without key bindings: a window manager that holds Alt+Tab would take the application's
    // shortcut, and the tests press their own keys.
    const QString configuration = server->configurationFolder.filePath(QStringLiteral("rc.xml"));
    QFile file(configuration);
    if (!server->configurationFolder.isValid() || !file.open(QIODevice::WriteOnly)
        || file.write("<?xml version=\"1.0\"?>\n<openbox_config xmlns=\"http://openbox.org/3.4/rc\"><keyboard/></openbox_config>\n") < 0)
        return std::unexpected(QStringLiteral("No configuration for openbox."));
    // Flushes the buffered text to disk before openbox reads it.
    file.close();
    if (auto failure = server->startWindowManager())
        return std::unexpected(*failure);
    return server;
}

// Needs the open connection, DISPLAY and the configuration file from start(), and reuses them on a
// restart. The screen being claimed is checked first, then that a window really gets managed.
std::optional<QString> XServer::startWindowManager()
{
    const QString configuration = configurationFolder.filePath(QStringLiteral("rc.xml"));
    windowManagerProcess = spawn(QStandardPaths::findExecutable(QStringLiteral("openbox")),
        {QStringLiteral("--sm-disable"), QStringLiteral("--config-file"), configuration});
    if (windowManagerProcess <= 0)
        return QStringLiteral("openbox did not start.");
    const auto deadline = std::chrono::steady_clock::now() + startLimit;
    while (!hasWindowManager(connection())) {
        if (std::chrono::steady_clock::now() > deadline)
            return QStringLiteral("openbox did not take the screen of %1.").arg(name);
        QThread::msleep(10);
    }
    if (!managesWindows(connection()))
        return QStringLiteral("openbox on %1 does not manage windows.").arg(name);
    return std::nullopt;
}

void XServer::stopWindowManager()
{
    stop(windowManagerProcess);
}

// SIGKILL cannot be caught, so the server does no orderly shutdown. It is reaped before this
// returns, and the -1 makes the destructor skip it.
void XServer::kill()
{
    if (serverProcess <= 0)
        return;
    ::kill(serverProcess, SIGKILL);
    waitpid(serverProcess, nullptr, 0);
    serverProcess = -1;
}

XServer::~XServer()
{
    // Clients go before the server they are connected to: first the test's connection, then
    // openbox, then Xvfb.
    testConnection.reset();
    stop(windowManagerProcess);
    stop(serverProcess);
}

} // namespace lumenfly::test
