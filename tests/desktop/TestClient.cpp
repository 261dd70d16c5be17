/*
 * Runs x11-test-client as a child process and turns its line protocol into calls that wait.
 * Commands go to its standard input, and complete lines of its output gather in `unread`, from
 * which waitForLine takes the first fitting one while the event loop turns. request builds on
 * that, open and close build on request and keep `windows` in step with the answers. Lines that
 * fit no current wait stay in `unread` for a later one.
 */
#include "TestClient.h"

#include "support/EventLoop.h"

#include <QElapsedTimer>

#include <chrono>

namespace lumenfly::test {

namespace {

using namespace std::chrono_literals;

// Only against a hang: the client answers within milliseconds.
constexpr auto answerLimit = 10s;

// "opened main 0x400002" answers "opened main", not "opened main2".
bool answers(const QString& line, const QString& answer)
{
    return line == answer || line.startsWith(answer + QLatin1Char(' '));
}

} // namespace

TestClient::TestClient()
{
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QObject::connect(&process, &QProcess::readyReadStandardOutput, &process, [this] { readLines(); });
    process.start(QStringLiteral(LUMENFLY_X11_TEST_CLIENT), {});
    // A failed start is not reported here: isRunning() is then false and request refuses every
    // command.
    process.waitForStarted();
}

TestClient::~TestClient()
{
    // The lambda appends to `unread`, which is destroyed before `process`: output arriving that
    // late must not reach it.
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
    // waitForLine also returns an error line, whatever answer was asked for, so a refused command
    // fails at once and not after ten seconds.
    if (line->startsWith(QLatin1String("error ")))
        return std::unexpected(*line);
    return *line;
}

void TestClient::send(const QString& command)
{
    process.write((command + QLatin1Char('\n')).toUtf8());
}

std::expected<xcb_window_t, QString> TestClient::open(const QString& name, const QString& options)
{
    const QString command = QStringLiteral("open ") + name + (options.isEmpty() ? QString() : QLatin1Char(' ') + options);
    const auto answer = request(command, QStringLiteral("opened ") + name);
    if (!answer)
        return std::unexpected(answer.error());
    bool isNumber = false;
    // "opened main 0x400002" has the number in its third field; base 0 lets the 0x prefix choose
    // hexadecimal. A name with a space in it would shift the fields.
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
    // Forgotten only once the client confirms; after an error window() still gives the number.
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
            // spinUntil asks once more after the loop ends; a second line must not replace the first.
            if (found)
                return true;
            readLines();
            for (qsizetype index = 0; index < unread.size(); ++index) {
                if (answers(unread[index], prefix) || unread[index].startsWith(QLatin1String("error "))) {
                    found = unread.takeAt(index);
                    return true;
                }
            }
            // A client that has ended says nothing more, so the wait stops early. Its last lines
            // were looked through just above.
            return !isRunning();
        },
        answerLimit);
    return found;
}

void TestClient::readLines()
{
    // Half a line stays in the process's buffer until its end arrives, so chopping one character
    // takes off just the newline.
    while (process.canReadLine())
        unread.append(QString::fromUtf8(process.readLine()).chopped(1));
}

bool TestClient::copyEvery20Milliseconds(int count, const std::function<QString(int)>& text)
{
    using namespace std::chrono_literals;
    for (int index = 0; index < count; ++index) {
        if (!request(QStringLiteral("copy ") + text(index), QStringLiteral("copied")))
            return false;
        // Counted from the "copied" answer, not from sending the command, so a slow client does
        // not shorten the 20 ms.
        QElapsedTimer owned;
        owned.start();
        spinUntil([&] { return owned.elapsed() >= 20; }, 1s);
        // A machine busy elsewhere may keep the reader from its turn: the next copy waits for this
        // one to be read, so the burst goes as fast as a reader keeps up, never faster.
        waitForLine(QStringLiteral("served ") + text(index));
    }
    return true;
}

} // namespace lumenfly::test
