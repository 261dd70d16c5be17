#include "app/SingleInstance.h"

#include "runtime/AppLog.h"
#include "runtime/BuildSettings.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QtEndian>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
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

// The socket's folder must be the user's alone: anyone else who could write there could listen
// in our place and read the links.
std::expected<void, QString> preparePrivateFolder(const QString& folder)
{
    const QByteArray native = QFile::encodeName(folder);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return std::unexpected(QStringLiteral("cannot create %1: %2").arg(folder, QString::fromLocal8Bit(strerror(errno))));
    struct stat status {};
    if (::stat(native.constData(), &status) != 0)
        return std::unexpected(QStringLiteral("cannot read %1: %2").arg(folder, QString::fromLocal8Bit(strerror(errno))));
    if (!S_ISDIR(status.st_mode) || status.st_uid != ::geteuid() || (status.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return std::unexpected(QStringLiteral("%1 is not a folder of this user's alone").arg(folder));
    return {};
}

// Held while a start decides whether it owns the socket, so two starts never both listen.
class ClaimLock {
public:
    explicit ClaimLock(const QString& socketPath)
        : descriptor(::open(QFile::encodeName(socketPath + QStringLiteral(".lock")).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600))
    {
        if (descriptor >= 0)
            ::flock(descriptor, LOCK_EX);
    }
    ~ClaimLock()
    {
        if (descriptor >= 0)
            ::close(descriptor);
    }
    ClaimLock(const ClaimLock&) = delete;
    ClaimLock& operator=(const ClaimLock&) = delete;

private:
    int descriptor;
};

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
    struct Peer {
        QByteArray received;
        WorkItem timeout;
        bool isAnswered = false;
    };

    ~Impl()
    {
        // The sockets hang up as the server goes; nobody is left to hear it.
        for (const auto& [socket, peer] : peers) {
            peer.timeout.cancel();
            socket->disconnect();
        }
    }

    void accept()
    {
        while (QLocalSocket* socket = server.nextPendingConnection()) {
            QPointer<QLocalSocket> guarded(socket);
            peers[socket].timeout = executor->main().after(silentPeerTimeout, [this, guarded] {
                if (guarded) {
                    AppLog::coordinator().info("A start that said nothing was hung up on");
                    drop(guarded);
                }
            });
            QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket] { read(socket); });
            QObject::connect(socket, &QLocalSocket::disconnected, socket, [this, socket] { forget(socket); });
            read(socket);
        }
    }

    void read(QLocalSocket* socket)
    {
        auto peer = peers.find(socket);
        if (peer == peers.end() || peer->second.isAnswered)
            return;
        QByteArray& received = peer->second.received;
        received += socket->readAll();
        if (received.size() < headerSize)
            return;
        const quint32 length = qFromBigEndian<quint32>(received.constData() + magic.size());
        if (!received.startsWith(magic) || length > largestPayload) {
            AppLog::coordinator().error("Refused a message on the single-instance socket that is not a start of ours or too long");
            drop(socket);
            return;
        }
        if (received.size() < headerSize + static_cast<qsizetype>(length))
            return;
        const auto links = received.size() == headerSize + static_cast<qsizetype>(length)
            ? linksIn(received.mid(headerSize))
            : std::nullopt;
        if (!links) {
            AppLog::coordinator().error("Refused a message on the single-instance socket that holds more than links");
            drop(socket);
            return;
        }
        // Forgotten once it has hung up, so the acknowledgement is written first.
        peer->second.isAnswered = true;
        socket->write(acknowledgement.toByteArray());
        // Handed to the system now, so it reaches the peer even if this process ends next.
        socket->flush();
        socket->disconnectFromServer();
        if (onStart)
            onStart(*links);
    }

    void drop(QLocalSocket* socket)
    {
        forget(socket);
        socket->abort();
    }

    void forget(QLocalSocket* socket)
    {
        if (auto peer = peers.find(socket); peer != peers.end()) {
            peer->second.timeout.cancel();
            peers.erase(peer);
            socket->deleteLater();
        }
    }

    Executor* executor = nullptr;
    std::function<void(const QList<QUrl>&)> onStart;
    QLocalServer server;
    std::map<QLocalSocket*, Peer> peers;
};

QString SingleInstance::socketPath(const Paths::Environment& environment)
{
    const QString name = QStringLiteral("lumenfly-%1.socket").arg(QStringLiteral(LUMENFLY_BUNDLE_ID));
    if (const auto runtimeFolder = environment("XDG_RUNTIME_DIR"); runtimeFolder && !runtimeFolder->isEmpty())
        return QDir(*runtimeFolder).filePath(name);
    const QString ownFolder = QStringLiteral("lumenfly-%1").arg(::geteuid());
    return QDir(QDir(QDir::tempPath()).filePath(ownFolder)).filePath(name);
}

std::expected<std::unique_ptr<SingleInstance>, SingleInstance::Forwarded> SingleInstance::claim(const QString& socketPath,
    const QList<QUrl>& links)
{
    auto impl = std::make_unique<Impl>();
    if (const auto folder = preparePrivateFolder(QFileInfo(socketPath).absolutePath()); !folder) {
        AppLog::coordinator().error("Starting without the single-instance socket: %{public}@", {folder.error()});
        return std::unique_ptr<SingleInstance>(new SingleInstance(std::move(impl)));
    }

    std::optional<ClaimLock> lock(std::in_place, socketPath);
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (socket.waitForConnected(connectMilliseconds)) {
        lock.reset();
        return std::unexpected(forward(socket, links));
    }
    if (socket.error() != QLocalSocket::ServerNotFoundError && socket.error() != QLocalSocket::ConnectionRefusedError)
        return std::unexpected(Forwarded {QStringLiteral("cannot reach the running Lumenfly: %1").arg(socket.errorString())});

    // Nobody answers: a run that crashed left the socket behind.
    QLocalServer::removeServer(socketPath);
    impl->server.setSocketOptions(QLocalServer::UserAccessOption);
    if (!impl->server.listen(socketPath))
        AppLog::coordinator().error("Starting without the single-instance socket: %{public}@", {impl->server.errorString()});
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
    QObject::connect(&impl->server, &QLocalServer::newConnection, &impl->server, [impl = impl.get()] { impl->accept(); });
    impl->accept();
}

bool SingleInstance::isListening() const
{
    return impl->server.isListening();
}

} // namespace lumenfly
