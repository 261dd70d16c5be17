#include "app/SingleInstance.h"

#include "runtime/AppLog.h"
#include "runtime/ManualExecutor.h"
#include "support/EventLoop.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <future>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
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
const char* const spareDescriptorsVariable = "LUMENFLY_SINGLE_INSTANCE_SPARE_DESCRIPTORS";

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

// Connections to the socket that never say anything, as a stuck or hostile peer holds them.
class SilentConnections {
public:
    SilentConnections() = default;
    SilentConnections(const SilentConnections&) = delete;
    SilentConnections& operator=(const SilentConnections&) = delete;
    ~SilentConnections()
    {
        for (const int descriptor : descriptors)
            ::close(descriptor);
    }

    // While the owner's backlog is full this thread's loop turns, for an owner served from it.
    bool add(const QString& path)
    {
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        const QByteArray native = QFile::encodeName(path);
        if (native.size() >= static_cast<qsizetype>(sizeof address.sun_path))
            return false;
        std::memcpy(address.sun_path, native.constData(), native.size());
        const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (descriptor < 0)
            return false;
        descriptors.push_back(descriptor);
        int result = -1;
        int error = EAGAIN;
        test::spinUntil(
            [&] {
                if (result != 0 && error == EAGAIN) {
                    result = ::connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address);
                    error = result == 0 ? 0 : errno;
                }
                return result == 0 || error != EAGAIN;
            },
            20s);
        errno = error;
        return result == 0;
    }

    bool isHungUp(qsizetype index) const
    {
        char byte = 0;
        const ssize_t result = ::recv(descriptors.at(index), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        return result == 0 || (result < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
    }

    qsizetype hungUp() const
    {
        qsizetype count = 0;
        for (qsizetype index = 0; index < size(); ++index)
            count += isHungUp(index) ? 1 : 0;
        return count;
    }

    qsizetype size() const { return static_cast<qsizetype>(descriptors.size()); }

private:
    std::vector<int> descriptors;
};

// Sets a variable of this process's environment until it goes.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const QString& value) : name(name), previous(qgetenv(name)), hadValue(qEnvironmentVariableIsSet(name))
    {
        qputenv(name, QFile::encodeName(value));
    }
    ~ScopedVariable()
    {
        if (hadValue)
            qputenv(name, previous);
        else
            qunsetenv(name);
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* name;
    QByteArray previous;
    bool hadValue;
};

// Room for `count` more descriptors in this process, raising its limits where they are lower.
bool makeRoomForDescriptors(rlim_t count)
{
    rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return false;
    const rlim_t needed = count + 1024;
    if (limit.rlim_cur >= needed)
        return true;
    limit.rlim_cur = needed;
    limit.rlim_max = std::max(limit.rlim_max, needed);
    return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

// Leaves this process room for `spare` more descriptors.
void limitDescriptors(int spare)
{
    QSet<int> open;
    for (const QString& entry : QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
        open.insert(entry.toInt());
    // New descriptors take the lowest free numbers below the limit.
    int limit = 0;
    for (int free = 0; free < spare; ++limit)
        free += open.contains(limit) ? 0 : 1;
    rlimit descriptors {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &descriptors), 0);
    descriptors.rlim_cur = static_cast<rlim_t>(limit);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &descriptors), 0);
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
    qsizetype expectedLists = qEnvironmentVariableIntValue(expectedListsVariable);
    rlimit descriptors {};
    ::getrlimit(RLIMIT_NOFILE, &descriptors);
    if (const int spare = qEnvironmentVariableIntValue(spareDescriptorsVariable); spare > 0) {
        // UBSan opens a pipe the first time it checks a type; a process out of descriptors cannot,
        // so a start and a log line go through once while there are descriptors to spare.
        auto early = startElsewhere(path, {});
        test::spinUntil([&] { return lists >= 1; }, 30s);
        early.wait();
        AppLog::coordinator().error("The owner took a start before its descriptors were limited (%{public}@)", {path});
        ++expectedLists;
        limitDescriptors(spare);
    }
    std::printf("owner\n");
    std::fflush(stdout);
    test::spinUntil([&] { return lists >= expectedLists; }, 30s);
    for (const QString& url : received)
        std::printf("%s\n", qPrintable(url));
    std::fflush(stdout);
    // LeakSanitizer opens files of its own at exit.
    ::setrlimit(RLIMIT_NOFILE, &descriptors);
}

QProcess* startChild(QObject& parent, const QString& path, const QString& url, int expectedLists, int spareDescriptors = 0)
{
    auto* child = new QProcess(&parent);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(socketVariable), path);
    environment.insert(QString::fromLatin1(linkVariable), url);
    environment.insert(QString::fromLatin1(expectedListsVariable), QString::number(expectedLists));
    environment.insert(QString::fromLatin1(spareDescriptorsVariable), QString::number(spareDescriptors));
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

// Connections that never say anything are hung up on: the oldest as soon as the owner holds as
// many as it may, all of them once their silence lasts. Starts are answered meanwhile.
TEST(SingleInstance, ConnectionsThatSayNothingAreHeldBoundedAndHungUpOn)
{
    RuntimeFolder runtime;
    Owner owner(runtime.socketPath());
    ASSERT_TRUE(owner.claimed.has_value());
    owner.serve();
    const qsizetype held = SingleInstance::heldStartsLimit;
    SilentConnections silent;
    for (qsizetype connection = 0; connection < 3 * held; ++connection)
        ASSERT_TRUE(silent.add(runtime.socketPath())) << "connection " << connection << ": " << strerror(errno);
    ASSERT_TRUE(test::spinUntil([&] { return silent.hungUp() == 2 * held; }, 20s)) << silent.hungUp() << " hung up on";
    for (qsizetype connection = 2 * held; connection < 3 * held; ++connection)
        EXPECT_FALSE(silent.isHungUp(connection)) << "a newer connection went before an older one";

    expectForwarded(claimElsewhere(runtime.socketPath(), {link("lumenfly://among-the-silent")}));
    EXPECT_EQ(owner.received, QList<QList<QUrl>> {{link("lumenfly://among-the-silent")}});
    EXPECT_TRUE(test::spinUntil(
        [&] {
            owner.executor.advance(1s);
            return silent.hungUp() == silent.size();
        },
        20s))
        << silent.hungUp() << " of " << silent.size() << " hung up on";
}

// Thousands of connections that say nothing use up the owner's descriptors (its limit is brought
// down so that they surely do): it lets go of the oldest, says so once, keeps its socket file and
// takes the next start's link.
TEST(SingleInstance, AnOwnerOutOfDescriptorsKeepsListening)
{
    const int connections = 3000;
    ASSERT_TRUE(makeRoomForDescriptors(connections)) << "cannot open " << connections << " connections here";
    RuntimeFolder runtime;
    const QString path = runtime.socketPath();
    QObject parent;
    QProcess* owner = startChild(parent, path, QStringLiteral("lumenfly://unused"), 2, 16);
    letGo({owner});
    QByteArray said;
    while (!said.contains("owner\n")) {
        said += owner->readAllStandardOutput();
        if (!said.contains("owner\n")) {
            ASSERT_TRUE(owner->waitForReadyRead(20'000)) << "the child never became the owner: " << owner->readAllStandardError().toStdString();
        }
    }

    SilentConnections silent;
    for (int connection = 0; connection < connections; ++connection)
        ASSERT_TRUE(silent.add(path)) << "connection " << connection << ": " << strerror(errno);
    EXPECT_TRUE(QFileInfo::exists(path));
    expectForwarded(claimElsewhere(path, {link("lumenfly://after-the-pile")}));
    EXPECT_TRUE(QFileInfo::exists(path));
    // The owner ends at the second start it waits for.
    expectForwarded(claimElsewhere(path, {link("lumenfly://last")}));

    // The loop that waited for the last start may have seen the owner end already.
    ASSERT_TRUE(owner->state() == QProcess::NotRunning || owner->waitForFinished(30'000));
    said += owner->readAllStandardOutput();
    EXPECT_TRUE(said.contains("lumenfly://after-the-pile")) << said.toStdString();
    const QByteArray logged = owner->readAllStandardError();
    EXPECT_EQ(logged.count("cannot take more starts"), 1) << logged.toStdString() << said.toStdString();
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

// Without a runtime folder the socket's folder is a shared temporary folder's, whose name anyone
// may take first. One that is not the user's alone is passed over for the user's caches folder,
// however deep that is, and two starts still give one instance.
TEST(SingleInstance, ASharedFolderSomeoneElseTookStillGivesOneInstance)
{
    struct Case {
        const char* name;
        // Takes `shared`, the name in the temporary folder, before the first start.
        std::function<void(const QString& shared, const QString& elsewhere)> squat;
        bool isPassedOver;
        bool isHomeDeep;
        bool needsRoot;
    };
    const auto folderOf = [](uid_t owner, mode_t mode) {
        return [owner, mode](const QString& shared, const QString&) {
            const QByteArray native = QFile::encodeName(shared);
            ASSERT_EQ(::mkdir(native.constData(), 0700), 0);
            ASSERT_EQ(::chmod(native.constData(), mode), 0);
            ASSERT_EQ(::chown(native.constData(), owner, static_cast<gid_t>(-1)), 0);
        };
    };
    const uid_t self = ::geteuid();
    const uid_t nobody = 65534;
    const Case cases[] = {
        {"nobody there yet", [](const QString&, const QString&) {}, false, false, false},
        {"another user's folder open to all", folderOf(nobody, 0777), true, false, true},
        {"another user's folder of their own", folderOf(nobody, 0700), true, false, true},
        {"the user's own folder open to all", folderOf(self, 0777), true, false, false},
        {"a link to a folder of the user's own",
            [](const QString& shared, const QString& elsewhere) {
                ASSERT_TRUE(QDir().mkpath(elsewhere));
                ASSERT_TRUE(QFile::link(elsewhere, shared));
            },
            true, false, false},
        {"a file",
            [](const QString& shared, const QString&) {
                QFile file(shared);
                ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            },
            true, false, false},
        {"another user's folder, and a home too deep for a socket's address", folderOf(nobody, 0777), true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && self != 0) {
            std::printf("skipped \"%s\": making a folder of another user takes root\n", c.name);
            continue;
        }
        QTemporaryDir root;
        const QString temporary = QDir(root.path()).filePath(QStringLiteral("tmp"));
        ASSERT_TRUE(QDir().mkpath(temporary));
        // Qt's own temporary folder too, where earlier versions looked.
        const ScopedVariable temporaryVariable("TMPDIR", temporary);
        const QString home = QDir(root.path()).filePath(c.isHomeDeep ? QString(120, u'h') : QStringLiteral("home"));
        const Paths::Environment environment = [&](const char* name) -> std::optional<QString> {
            if (qstrcmp(name, "TMPDIR") == 0)
                return temporary;
            if (qstrcmp(name, "HOME") == 0)
                return home;
            return std::nullopt;
        };
        const QString shared = QDir(QFileInfo(temporary).canonicalFilePath()).filePath(QStringLiteral("lumenfly-%1").arg(self));
        c.squat(shared, QDir(root.path()).filePath(QStringLiteral("elsewhere")));

        const QString path = SingleInstance::socketPath(environment);
        EXPECT_TRUE(path.startsWith(c.isPassedOver ? home + u'/' : shared + u'/')) << qPrintable(path);
        Owner first(path);
        ASSERT_TRUE(first.claimed.has_value());
        EXPECT_TRUE(first.instance().isListening());
        first.serve();
        expectForwarded(claimElsewhere(SingleInstance::socketPath(environment), {link("lumenfly://second")}));
        EXPECT_EQ(first.received, QList<QList<QUrl>> {{link("lumenfly://second")}});
        struct stat folder {};
        ASSERT_EQ(::lstat(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), &folder), 0);
        EXPECT_TRUE(S_ISDIR(folder.st_mode));
        EXPECT_EQ(folder.st_mode & 07777, 0700u);
        EXPECT_EQ(folder.st_uid, self);
        if (!c.isPassedOver)
            continue;
        EXPECT_FALSE(QFileInfo::exists(QDir(shared).filePath(QFileInfo(path).fileName())));
        // The name comes free, as a cleaner of the temporary folder frees it: the next start still
        // finds the owner.
        ASSERT_TRUE(QFileInfo(shared).isDir() && !QFileInfo(shared).isSymLink() ? QDir().rmdir(shared) : QFile::remove(shared));
        expectForwarded(claimElsewhere(SingleInstance::socketPath(environment), {link("lumenfly://third")}));
        EXPECT_EQ(first.received.size(), 2);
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
