#include "app/SingleInstance.h"

#include "runtime/ManualExecutor.h"
#include "support/EventLoop.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <future>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace lumenfly {
namespace {

using namespace std::chrono_literals;
using Claimed = std::expected<std::unique_ptr<SingleInstance>, SingleInstance::Forwarded>;

// The waits below end as soon as the sockets and processes are done; their caps only bound a hang.
const char* const socketVariable = "LUMENFLY_SINGLE_INSTANCE_SOCKET";
const char* const linkVariable = "LUMENFLY_SINGLE_INSTANCE_LINK";
const char* const expectedListsVariable = "LUMENFLY_SINGLE_INSTANCE_LISTS";

QUrl link(const char* text)
{
    return QUrl(QString::fromUtf8(text));
}

class RuntimeFolder {
public:
    QString socketPath() const
    {
        return SingleInstance::socketPath([this](const char* name) -> std::optional<QString> {
            return qstrcmp(name, "XDG_RUNTIME_DIR") == 0 ? std::optional(folder.path()) : std::nullopt;
        });
    }

private:
    QTemporaryDir folder;
};

// Another start, on a thread of its own, so this thread's event loop can answer it.
std::future<Claimed> startElsewhere(const QString& path, const QList<QUrl>& links)
{
    return std::async(std::launch::async, [path, links] { return SingleInstance::claim(path, links); });
}

Claimed outcome(std::future<Claimed>& claimed)
{
    EXPECT_TRUE(test::spinUntil([&] { return claimed.wait_for(0s) == std::future_status::ready; }, 20s));
    return claimed.get();
}

Claimed claimElsewhere(const QString& path, const QList<QUrl>& links)
{
    auto claimed = startElsewhere(path, links);
    return outcome(claimed);
}

void expectForwarded(const Claimed& claimed)
{
    ASSERT_FALSE(claimed.has_value()) << "the second start became an owner too";
    EXPECT_EQ(claimed.error().failure, std::nullopt) << claimed.error().failure->toStdString();
}

struct Owner {
    explicit Owner(const QString& path) : claimed(SingleInstance::claim(path, {})) {}

    SingleInstance& instance() { return **claimed; }
    void serve()
    {
        instance().serve(executor, [this](const QList<QUrl>& links) { received << links; });
    }

    ManualExecutor executor;
    Claimed claimed;
    QList<QList<QUrl>> received;
};

QByteArray header(quint32 length)
{
    QByteArray bytes("LFLY");
    bytes.resize(8);
    qToBigEndian(length, bytes.data() + 4);
    return bytes;
}

QByteArray framed(const QByteArray& payload)
{
    return header(payload.size()) + payload;
}

// Run only as a child of the tests below: claims with the link it is given; as the owner it says so
// and prints the links handed to it once it has the lists it waits for.
TEST(SingleInstanceChild, Claim)
{
    const QString path = qEnvironmentVariable(socketVariable);
    if (path.isEmpty())
        GTEST_SKIP() << "runs as a child process only";
    // The parent says when, so that starts meet in the claim rather than in their start-up.
    std::printf("ready\n");
    std::fflush(stdout);
    for (int character = 0; character != '\n' && character != EOF;)
        character = std::getchar();
    auto claimed = SingleInstance::claim(path, {QUrl(qEnvironmentVariable(linkVariable))});
    if (!claimed) {
        std::printf("%s\n", claimed.error().failure ? qPrintable(*claimed.error().failure) : "forwarded");
        return;
    }
    QStringList received;
    qsizetype lists = 0;
    ManualExecutor executor;
    (*claimed)->serve(executor, [&](const QList<QUrl>& links) {
        ++lists;
        for (const QUrl& url : links)
            received << url.toString();
    });
    std::printf("owner\n");
    std::fflush(stdout);
    const qsizetype expectedLists = qEnvironmentVariableIntValue(expectedListsVariable);
    test::spinUntil([&] { return lists >= expectedLists; }, 30s);
    for (const QString& url : received)
        std::printf("%s\n", qPrintable(url));
}

QProcess* startChild(QObject& parent, const QString& path, const QString& url, int expectedLists)
{
    auto* child = new QProcess(&parent);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(socketVariable), path);
    environment.insert(QString::fromLatin1(linkVariable), url);
    environment.insert(QString::fromLatin1(expectedListsVariable), QString::number(expectedLists));
    child->setProcessEnvironment(environment);
    child->start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=SingleInstanceChild.Claim")});
    EXPECT_TRUE(child->waitForStarted(10'000));
    return child;
}

void letGo(const QList<QProcess*>& children)
{
    // Google Test has its say first.
    for (QProcess* child : children) {
        while (!child->canReadLine() || child->readLine() != "ready\n") {
            if (!child->canReadLine()) {
                ASSERT_TRUE(child->waitForReadyRead(20'000)) << "a child never got going";
            }
        }
    }
    for (QProcess* child : children)
        child->write("go\n");
    for (QProcess* child : children)
        child->waitForBytesWritten(10'000);
}

TEST(SingleInstance, LaterStartsHandTheirLinksToTheOwnerInOrder)
{
    RuntimeFolder runtime;
    Owner owner(runtime.socketPath());
    ASSERT_TRUE(owner.claimed.has_value());
    ASSERT_TRUE(owner.instance().isListening());

    // A start that comes while the owner is still starting waits for it.
    auto early = startElsewhere(runtime.socketPath(), {link("lumenfly://plugins/install?a=1"), link("lumenfly://settings")});
    owner.serve();
    expectForwarded(outcome(early));
    expectForwarded(claimElsewhere(runtime.socketPath(), {}));
    expectForwarded(claimElsewhere(runtime.socketPath(), {link("lumenfly://open/%C3%A9t%C3%A9%20x")}));

    // A start without links is a start too: it comes as an empty list, in its place.
    const QList<QList<QUrl>> expected {
        {link("lumenfly://plugins/install?a=1"), link("lumenfly://settings")},
        {},
        {link("lumenfly://open/%C3%A9t%C3%A9%20x")},
    };
    EXPECT_EQ(owner.received, expected);
}

// A hundred starts without links at once, as a user hammering the launcher makes: each one is
// answered and leaves, the owner hears each, and the socket still answers the next start.
TEST(SingleInstance, AHundredStartsAtOnceAreEachAnsweredAndTheSocketKeepsAnswering)
{
    RuntimeFolder runtime;
    Owner owner(runtime.socketPath());
    ASSERT_TRUE(owner.claimed.has_value());
    owner.serve();
    std::vector<std::future<Claimed>> starts;
    for (int start = 0; start < 100; ++start)
        starts.push_back(startElsewhere(runtime.socketPath(), {}));
    for (auto& start : starts)
        expectForwarded(outcome(start));
    EXPECT_EQ(owner.received, QList<QList<QUrl>>(100));
    ASSERT_TRUE(owner.instance().isListening());

    expectForwarded(claimElsewhere(runtime.socketPath(), {link("lumenfly://afterwards")}));
    EXPECT_EQ(owner.received.size(), 101);
    EXPECT_EQ(owner.received.back(), QList<QUrl> {link("lumenfly://afterwards")});
}

TEST(SingleInstance, ASocketLeftByACrashedRunIsTakenOver)
{
    struct Case {
        const char* name;
        // Leaves the socket of a run that is gone at `path`.
        std::function<void(const QString& path)> leaveStaleSocket;
    };
    const Case cases[] = {
        {"killed owner",
            [](const QString& path) {
                QObject parent;
                QProcess* child = startChild(parent, path, QStringLiteral("lumenfly://unused"), 1000);
                letGo({child});
                while (!child->readAllStandardOutput().contains("owner"))
                    ASSERT_TRUE(child->waitForReadyRead(20'000)) << "the child never became the owner";
                ::kill(static_cast<pid_t>(child->processId()), SIGKILL);
                ASSERT_TRUE(child->waitForFinished(10'000));
            }},
        {"socket bound but never listened on",
            [](const QString& path) {
                const int descriptor = ::socket(AF_UNIX, SOCK_STREAM, 0);
                sockaddr_un address {};
                address.sun_family = AF_UNIX;
                const QByteArray native = QFile::encodeName(path);
                ASSERT_LT(native.size(), static_cast<qsizetype>(sizeof address.sun_path));
                std::memcpy(address.sun_path, native.constData(), native.size());
                ASSERT_EQ(::bind(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
                ::close(descriptor);
            }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RuntimeFolder runtime;
        c.leaveStaleSocket(runtime.socketPath());
        ASSERT_TRUE(QFileInfo::exists(runtime.socketPath()));

        Owner owner(runtime.socketPath());
        ASSERT_TRUE(owner.claimed.has_value()) << "refused to start over a stale socket";
        ASSERT_TRUE(owner.instance().isListening());
        owner.serve();
        expectForwarded(claimElsewhere(runtime.socketPath(), {link("lumenfly://after")}));
        EXPECT_EQ(owner.received, QList<QList<QUrl>> {{link("lumenfly://after")}});
    }
}

TEST(SingleInstance, AFolderOthersMayWriteToIsNotUsedForTheSocket)
{
    // Whoever can write there could listen in our place and read the links; the start goes on alone.
    const QFileDevice::Permissions owners = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    const QFileDevice::Permissions cases[] = {
        owners | QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup,
        owners | QFileDevice::WriteOther | QFileDevice::ExeOther,
    };
    for (const auto permissions : cases) {
        SCOPED_TRACE(static_cast<int>(permissions));
        QTemporaryDir folder;
        ASSERT_TRUE(QFile::setPermissions(folder.path(), permissions));
        const QString path = QDir(folder.path()).filePath(QStringLiteral("lumenfly.socket"));
        Owner alone(path);
        ASSERT_TRUE(alone.claimed.has_value());
        EXPECT_FALSE(alone.instance().isListening());
        EXPECT_FALSE(QFileInfo::exists(path));
    }
}

TEST(SingleInstance, StartsRacingEachOtherEndWithOneOwnerThatGetsEveryLink)
{
    RuntimeFolder runtime;
    QObject parent;
    const int starts = 6;
    QList<QProcess*> children;
    for (int index = 0; index < starts; ++index)
        children << startChild(parent, runtime.socketPath(), QStringLiteral("lumenfly://race/%1").arg(index), starts - 1);
    letGo(children);

    QStringList owners;
    QStringList forwardedLinks;
    QStringList received;
    for (int index = 0; index < starts; ++index) {
        QProcess* child = children[index];
        ASSERT_TRUE(child->waitForFinished(40'000));
        const QStringList lines = QString::fromUtf8(child->readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        ASSERT_FALSE(lines.isEmpty()) << qPrintable(child->readAllStandardError());
        if (lines.contains(QStringLiteral("owner"))) {
            owners << QStringLiteral("lumenfly://race/%1").arg(index);
            received << lines.filter(QStringLiteral("lumenfly://"));
        } else {
            EXPECT_TRUE(lines.contains(QStringLiteral("forwarded"))) << qPrintable(lines.join(u'\n'));
            forwardedLinks << QStringLiteral("lumenfly://race/%1").arg(index);
        }
    }
    ASSERT_EQ(owners.size(), 1) << qPrintable(owners.join(u' '));
    received.sort();
    EXPECT_EQ(received, forwardedLinks);
}

TEST(SingleInstance, MessagesThatAreNotAStartsLinksAreDroppedAndForwardNothing)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        // The peer then says nothing more, so only the timeout ends it.
        bool isSilent;
    };
    const QByteArray tooLong(300 * 1024, 'x');
    const Case cases[] = {
        {"another protocol", "GET / HTTP/1.0\r\n\r\n", false},
        {"a length past the limit", header(0xffffffff), false},
        {"a payload past the limit", framed(tooLong), false},
        {"a link of another scheme", framed("lumenfly://ok\nhttps://example"), false},
        {"binary payload", framed(QByteArray("\xff\x00\xfe\n", 4)), false},
        {"more than the length says", header(4) + "lumenfly://x", false},
        {"nothing at all", "", true},
        {"half a header", "LF", true},
        {"fewer links than the length says", header(100) + "lumenfly://a", true},
    };
    RuntimeFolder runtime;
    Owner owner(runtime.socketPath());
    ASSERT_TRUE(owner.claimed.has_value());
    owner.serve();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QLocalSocket peer;
        peer.connectToServer(runtime.socketPath());
        ASSERT_TRUE(peer.waitForConnected(5000));
        peer.write(c.bytes);
        QByteArray answer;
        const bool isDropped = test::spinUntil(
            [&] {
                if (c.isSilent)
                    owner.executor.advance(1s);
                answer += peer.readAll();
                return peer.state() == QLocalSocket::UnconnectedState;
            },
            20s);
        EXPECT_TRUE(isDropped);
        EXPECT_EQ(answer, QByteArray());
    }
    EXPECT_EQ(owner.received, QList<QList<QUrl>> {});
    // The owner still listens.
    expectForwarded(claimElsewhere(runtime.socketPath(), {link("lumenfly://still")}));
    EXPECT_EQ(owner.received, QList<QList<QUrl>> {{link("lumenfly://still")}});
}

} // namespace
} // namespace lumenfly
