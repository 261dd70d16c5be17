#include "app/SingleInstance.h"

#include "runtime/AppLog.h"
#include "runtime/BuildSettings.h"
#include "runtime/FileDescriptor.h"
#include "runtime/PrivateFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QSocketNotifier>
#include <QtEndian>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <list>
#include <utility>

namespace lumenfly {

namespace {

using namespace std::chrono_literals;

// A message: the magic, the payload's length as a big-endian 32-bit number, then the links in
// UTF-8, one a line. The owner answers with the acknowledgement and hangs up.
constexpr QByteArrayView magic = "LFLY";
constexpr qsizetype headerSize = 8;
constexpr quint32 largestPayload = 256 * 1024;
constexpr QByteArrayView acknowledgement = "ok";
constexpr Seconds silentPeerTimeout = 5s;
// Out of descriptors with no start of ours to let go of, the listener rests this long.
constexpr Seconds exhaustedListenerRest = 1s;
constexpr int connectMilliseconds = 2000;
// Long enough for an owner that is itself still starting.
constexpr int answerMilliseconds = 10000;

QByteArray message(const QList<QUrl>& links)
{
    QStringList lines;
    for (const QUrl& link : links)
        lines << link.toString(QUrl::FullyEncoded);
    const QByteArray payload = lines.join(u'\n').toUtf8();
    QByteArray result = magic.toByteArray();
    result.resize(headerSize);
    qToBigEndian(static_cast<quint32>(payload.size()), result.data() + magic.size());
    return result + payload;
}

// Nothing unless every line is one of our links: anything else is not a start of ours talking.
std::optional<QList<QUrl>> linksIn(const QByteArray& payload)
{
    QList<QUrl> links;
    if (payload.isEmpty())
        return links;
    for (const QByteArray& line : payload.split('\n')) {
        const QUrl link(QString::fromUtf8(line), QUrl::StrictMode);
        if (!link.isValid() || link.scheme().compare(QStringLiteral("lumenfly"), Qt::CaseInsensitive) != 0)
            return std::nullopt;
        links << link;
    }
    return links;
}

QString systemError(const QString& path, int error)
{
    return QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(strerror(error)));
}

// The socket's folder must be the user's alone: anyone else who could write there could listen
// in our place and read the links. The folder is judged by what was opened, not by its name, so
// it cannot be swapped for a link between the look and the use.
std::expected<std::unique_ptr<FileDescriptor>, QString> openOwnFolder(const QString& folder, mode_t deniedToOthers)
{
    const QByteArray native = QFile::encodeName(folder);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return std::unexpected(QStringLiteral("cannot create %1").arg(systemError(folder, errno)));
    auto descriptor = std::make_unique<FileDescriptor>(::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!descriptor->isOpen()) {
        if (errno == ELOOP || errno == ENOTDIR)
            return std::unexpected(QStringLiteral("%1 is a link or not a folder").arg(folder));
        return std::unexpected(QStringLiteral("cannot open %1").arg(systemError(folder, errno)));
    }
    struct stat status {};
    if (::fstat(descriptor->get(), &status) != 0)
        return std::unexpected(QStringLiteral("cannot read %1").arg(systemError(folder, errno)));
    if (!S_ISDIR(status.st_mode) || status.st_uid != ::geteuid() || (status.st_mode & deniedToOthers) != 0)
        return std::unexpected(QStringLiteral("%1 is not a folder of this user's alone").arg(folder));
    return descriptor;
}

// Held while a start decides whether it owns the socket, so two starts never both listen.
class ClaimLock {
public:
    ClaimLock(int folder, const QString& name)
        : descriptor(::openat(folder, QFile::encodeName(name).constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600))
    {
        if (descriptor.isOpen())
            ::flock(descriptor.get(), LOCK_EX);
    }

private:
    FileDescriptor descriptor;
};

// Running out is the process's state, not the peer's fault: letting go of a held start makes room.
bool isOutOfDescriptors(int error)
{
    return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

SingleInstance::Forwarded forward(QLocalSocket& socket, const QList<QUrl>& links)
{
    socket.write(message(links));
    socket.flush();
    QByteArray answer;
    while (answer.size() < acknowledgement.size()) {
        answer += socket.readAll();
        // The owner hangs up right after answering: what it wrote may come with the hang-up.
        if (answer.size() < acknowledgement.size() && !socket.waitForReadyRead(answerMilliseconds)) {
            answer += socket.readAll();
            break;
        }
    }
    socket.abort();
    if (answer.startsWith(acknowledgement))
        return {};
    return {QStringLiteral("the running Lumenfly did not take the links: %1").arg(socket.errorString())};
}

} // namespace

struct SingleInstance::Impl {
    // A later start, read straight from its descriptor, so what it has sent is seen at once and
    // letting it go gives the descriptor back at once.
    struct Peer {
        quint64 serial = 0;
        // The turn of the listener that took it.
        quint64 turn = 0;
        std::unique_ptr<FileDescriptor> descriptor;
        std::unique_ptr<QSocketNotifier> notifier;
        QByteArray received;
        WorkItem timeout;
    };

    ~Impl()
    {
        resting.cancel();
        notifier.reset();
        // The peers are hung up on as they go; nobody is left to hear it.
        for (const Peer& peer : peers)
            peer.timeout.cancel();
        peers.clear();
        if (listener && listener->isOpen()) {
            listener->close();
            ::unlinkat(folder->get(), QFile::encodeName(name).constData(), 0);
        }
    }

    std::expected<void, QString> listen(const QString& address)
    {
        sockaddr_un socketAddress {};
        socketAddress.sun_family = AF_UNIX;
        const QByteArray native = QFile::encodeName(address);
        if (native.size() >= static_cast<qsizetype>(sizeof socketAddress.sun_path))
            return std::unexpected(QStringLiteral("%1 is too long for a socket's address").arg(address));
        std::memcpy(socketAddress.sun_path, native.constData(), native.size());
        auto socket = std::make_unique<FileDescriptor>(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        if (!socket->isOpen())
            return std::unexpected(systemError(address, errno));
        if (::bind(socket->get(), reinterpret_cast<const sockaddr*>(&socketAddress), sizeof socketAddress) != 0)
            return std::unexpected(systemError(address, errno));
        const QByteArray nativeName = QFile::encodeName(name);
        if (::fchmodat(folder->get(), nativeName.constData(), S_IRUSR | S_IWUSR, 0) != 0 || ::listen(socket->get(), SOMAXCONN) != 0) {
            const int error = errno;
            ::unlinkat(folder->get(), nativeName.constData(), 0);
            return std::unexpected(systemError(address, error));
        }
        listener = std::move(socket);
        notifier = std::make_unique<QSocketNotifier>(listener->get(), QSocketNotifier::Read);
        // Starts queue in the system's backlog until serve().
        notifier->setEnabled(false);
        QObject::connect(notifier.get(), &QSocketNotifier::activated, notifier.get(), [this] { accept(); });
        return {};
    }

    void accept()
    {
        ++turn;
        while (true) {
            if (static_cast<qsizetype>(peers.size()) >= heldStartsLimit) {
                if (!letGoOfOldestIdle())
                    return;
                if (!hasReportedCrowd) {
                    hasReportedCrowd = true;
                    AppLog::coordinator().error("Too many starts wait on the single-instance socket at once; it hangs up on the oldest");
                }
            }
            const int connection = ::accept4(listener->get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (connection >= 0) {
                take(connection);
                continue;
            }
            const int error = errno;
            if (error == EINTR || error == ECONNABORTED || error == EPROTO)
                continue;
            if (error == EAGAIN || error == EWOULDBLOCK)
                return;
            if (!hasReportedAcceptFailure) {
                hasReportedAcceptFailure = true;
                AppLog::coordinator().error(
                    "The single-instance socket cannot take more starts (%{public}@); it hangs up on the oldest waiting ones and keeps listening",
                    {QString::fromLocal8Bit(strerror(error))});
            }
            if (isOutOfDescriptors(error) && !peers.empty()) {
                if (letGoOfOldestIdle())
                    continue;
                return;
            }
            // Nothing of ours to let go of: later starts wait in the backlog until descriptors are
            // free again, instead of the listener spinning on a connection it cannot take.
            notifier->setEnabled(false);
            resting = executor->main().after(exhaustedListenerRest, [this] {
                notifier->setEnabled(true);
                accept();
            });
            return;
        }
    }

    void take(int connection)
    {
        const quint64 serial = ++lastSerial;
        Peer& peer = peers.emplace_back();
        peer.serial = serial;
        peer.turn = turn;
        peer.descriptor = std::make_unique<FileDescriptor>(connection);
        peer.notifier = std::make_unique<QSocketNotifier>(connection, QSocketNotifier::Read);
        QObject::connect(peer.notifier.get(), &QSocketNotifier::activated, peer.notifier.get(), [this, serial] { read(serial); });
        peer.timeout = executor->main().after(silentPeerTimeout, [this, serial] {
            if (find(serial) != peers.end()) {
                AppLog::coordinator().info("A start that said nothing was hung up on");
                forget(serial);
            }
        });
        read(serial);
    }

    // Hangs up on the oldest held start, unless what it sent has come meanwhile; false when even
    // the oldest was taken so recently that it may not have had its turn to send yet (a start
    // writes once it sees itself connected): those left in the backlog wait for a later turn.
    bool letGoOfOldestIdle()
    {
        if (peers.empty() || peers.front().turn + 2 > turn)
            return false;
        const quint64 oldest = peers.front().serial;
        read(oldest);
        forget(oldest);
        return true;
    }

    std::list<Peer>::iterator find(quint64 serial)
    {
        return std::ranges::find(peers, serial, &Peer::serial);
    }

    void read(quint64 serial)
    {
        const auto peer = find(serial);
        if (peer == peers.end())
            return;
        QByteArray& received = peer->received;
        while (true) {
            char chunk[16 * 1024];
            const ssize_t count = ::recv(peer->descriptor->get(), chunk, sizeof chunk, MSG_DONTWAIT);
            if (count < 0 && errno == EINTR)
                continue;
            if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return;
            if (count <= 0) {
                // Gone before saying all it came to say.
                forget(serial);
                return;
            }
            received.append(chunk, count);
            if (received.size() < headerSize)
                continue;
            const quint32 length = qFromBigEndian<quint32>(received.constData() + magic.size());
            if (!received.startsWith(magic) || length > largestPayload) {
                AppLog::coordinator().error("Refused a message on the single-instance socket that is not a start of ours or too long");
                forget(serial);
                return;
            }
            if (received.size() >= headerSize + static_cast<qsizetype>(length))
                break;
        }
        const qsizetype length = static_cast<qsizetype>(qFromBigEndian<quint32>(received.constData() + magic.size()));
        // Whatever follows the message would still be unread when the peer is hung up on.
        char more = 0;
        const bool hasMore = received.size() > headerSize + length || ::recv(peer->descriptor->get(), &more, 1, MSG_DONTWAIT | MSG_PEEK) > 0;
        const auto links = hasMore ? std::nullopt : linksIn(received.mid(headerSize));
        if (!links) {
            AppLog::coordinator().error("Refused a message on the single-instance socket that holds more than links");
            forget(serial);
            return;
        }
        // Two bytes into an empty buffer never wait; the peer reads them before the hang-up.
        ::send(peer->descriptor->get(), acknowledgement.data(), acknowledgement.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        forget(serial);
        if (onStart)
            onStart(*links);
    }

    void forget(quint64 serial)
    {
        if (const auto peer = find(serial); peer != peers.end()) {
            peer->timeout.cancel();
            // Stops watching before the descriptor closes; it may be the one calling.
            peer->notifier->setEnabled(false);
            peer->notifier.release()->deleteLater();
            peers.erase(peer);
        }
    }

    Executor* executor = nullptr;
    std::function<void(const QList<QUrl>&)> onStart;
    std::unique_ptr<FileDescriptor> folder;
    // The socket's name in `folder`.
    QString name;
    std::unique_ptr<FileDescriptor> listener;
    std::unique_ptr<QSocketNotifier> notifier;
    WorkItem resting;
    bool hasReportedAcceptFailure = false;
    bool hasReportedCrowd = false;
    quint64 lastSerial = 0;
    // Counts the listener's turns of the event loop.
    quint64 turn = 0;
    // The oldest first.
    std::list<Peer> peers;
};

QString SingleInstance::socketPath(const Paths::Environment& environment)
{
    const QString name = QStringLiteral("lumenfly-%1.socket").arg(QStringLiteral(LUMENFLY_BUNDLE_ID));
    if (const auto runtimeFolder = environment("XDG_RUNTIME_DIR"); runtimeFolder && !runtimeFolder->isEmpty())
        return QDir(*runtimeFolder).filePath(name);
    // Once a start has listened in the caches folder, later ones look there first: the shared
    // folder's name may come free meanwhile, and a start listening there would be a second owner.
    const QString own = Paths(environment).applicationCachesFolder();
    struct stat ownSocket {};
    if (::lstat(QFile::encodeName(QDir(own).filePath(name)).constData(), &ownSocket) == 0 && S_ISSOCK(ownSocket.st_mode))
        return QDir(own).filePath(name);
    // The temporary folder as Qt finds it, which is where earlier versions put the socket.
    const auto temporary = environment("TMPDIR");
    const QString temporaryFolder = QDir::cleanPath(temporary && !temporary->isEmpty() ? *temporary : QStringLiteral("/tmp"));
    const QString canonicalTemporaryFolder = QFileInfo(temporaryFolder).canonicalFilePath();
    const QString shared = QDir(canonicalTemporaryFolder.isEmpty() ? temporaryFolder : canonicalTemporaryFolder)
                               .filePath(QStringLiteral("lumenfly-%1").arg(::geteuid()));
    // Anyone may make that name first there: a folder someone else made or can reach would let
    // them listen in our place or keep us from listening.
    const auto sharedFolder = openOwnFolder(shared, S_IRWXG | S_IRWXO);
    if (sharedFolder)
        return QDir(shared).filePath(name);
    if (const auto made = PrivateFiles::makeFolder(own); !made)
        AppLog::coordinator().error("Cannot make the folder of the single-instance socket: %{public}@", {made.error()});
    AppLog::coordinator().info("The single-instance socket is in %{public}@: %{public}@", {own, sharedFolder.error()});
    return QDir(own).filePath(name);
}

std::expected<std::unique_ptr<SingleInstance>, SingleInstance::Forwarded> SingleInstance::claim(const QString& socketPath,
    const QList<QUrl>& links)
{
    auto impl = std::make_unique<Impl>();
    const QFileInfo socketFile(socketPath);
    auto folder = openOwnFolder(socketFile.absolutePath(), S_IWGRP | S_IWOTH);
    if (!folder) {
        AppLog::coordinator().error("Starting without the single-instance socket: %{public}@", {folder.error()});
        return std::unique_ptr<SingleInstance>(new SingleInstance(std::move(impl)));
    }
    impl->folder = std::move(*folder);
    impl->name = socketFile.fileName();
    // A socket's address holds 107 bytes; a deeper one is reached through the folder this process
    // has open.
    const QString address = QFile::encodeName(socketPath).size() < static_cast<qsizetype>(sizeof(sockaddr_un::sun_path))
        ? socketPath
        : QStringLiteral("/proc/self/fd/%1/%2").arg(impl->folder->get()).arg(impl->name);

    std::optional<ClaimLock> lock(std::in_place, impl->folder->get(), impl->name + QStringLiteral(".lock"));
    QLocalSocket socket;
    socket.connectToServer(address);
    if (socket.waitForConnected(connectMilliseconds)) {
        lock.reset();
        return std::unexpected(forward(socket, links));
    }
    if (socket.error() != QLocalSocket::ServerNotFoundError && socket.error() != QLocalSocket::ConnectionRefusedError)
        return std::unexpected(Forwarded {QStringLiteral("cannot reach the running Lumenfly: %1").arg(socket.errorString())});

    // Nobody answers: a run that crashed left the socket behind.
    ::unlinkat(impl->folder->get(), QFile::encodeName(impl->name).constData(), 0);
    if (const auto listening = impl->listen(address); !listening)
        AppLog::coordinator().error("Starting without the single-instance socket: %{public}@", {listening.error()});
    return std::unique_ptr<SingleInstance>(new SingleInstance(std::move(impl)));
}

SingleInstance::SingleInstance(std::unique_ptr<Impl> impl) : impl(std::move(impl)) {}

SingleInstance::~SingleInstance() = default;

void SingleInstance::serve(Executor& executor, std::function<void(const QList<QUrl>&)> onStart)
{
    if (impl->executor)
        return;
    impl->executor = &executor;
    impl->onStart = std::move(onStart);
    if (!impl->notifier)
        return;
    impl->notifier->setEnabled(true);
    impl->accept();
}

bool SingleInstance::isListening() const
{
    return impl->listener && impl->listener->isOpen();
}

} // namespace lumenfly
