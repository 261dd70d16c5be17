#pragma once

#include <QFile>
#include <QString>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace lumenfly::test {

// The files that are not regular files which a user's folder may hold where we expect one: each
// would hang or feed a reader without end if opened as a plain file.
enum class SpecialFile { fifo, socket, characterDevice, linkToFifo };

struct SpecialFileCase {
    const char* name;
    SpecialFile kind;
};

inline const std::vector<SpecialFileCase>& specialFileCases()
{
    static const std::vector<SpecialFileCase> cases = {
        {"a FIFO", SpecialFile::fifo},
        {"a socket", SpecialFile::socket},
        {"a character device", SpecialFile::characterDevice},
        {"a link to a FIFO", SpecialFile::linkToFifo},
    };
    return cases;
}

// Puts a special file of that kind at `path` (whose folder exists), replacing what is there. A
// socket is bound and left without a listener; the descriptor stays open for the test's life.
inline void makeSpecialFile(SpecialFile kind, const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    ::unlink(name.constData());
    switch (kind) {
    case SpecialFile::fifo:
        ASSERT_EQ(::mkfifo(name.constData(), 0600), 0) << std::strerror(errno);
        return;
    case SpecialFile::socket: {
        const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(descriptor, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        ASSERT_LT(std::size_t(name.size()), sizeof address.sun_path) << "socket path too long: " << name.constData();
        std::memcpy(address.sun_path, name.constData(), std::size_t(name.size()));
        ASSERT_EQ(::bind(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
        return;
    }
    case SpecialFile::characterDevice:
        ASSERT_EQ(::symlink("/dev/zero", name.constData()), 0) << std::strerror(errno);
        return;
    case SpecialFile::linkToFifo: {
        const QByteArray target = name + ".fifo";
        ::unlink(target.constData());
        ASSERT_EQ(::mkfifo(target.constData(), 0600), 0) << std::strerror(errno);
        ASSERT_EQ(::symlink(target.constData(), name.constData()), 0) << std::strerror(errno);
        return;
    }
    }
}

} // namespace lumenfly::test
