#pragma once

#include <QByteArray>

#include <cerrno>

#include <unistd.h>

namespace lumenfly {

// An open file descriptor, closed when it goes.
class FileDescriptor {
public:
    explicit FileDescriptor(int descriptor = -1) : descriptor(descriptor) {}
    ~FileDescriptor()
    {
        if (descriptor >= 0)
            ::close(descriptor);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return descriptor; }
    bool isOpen() const { return descriptor >= 0; }
    // close() reports late write errors of some file systems, so its answer counts.
    int close()
    {
        const int result = ::close(descriptor);
        descriptor = -1;
        return result;
    }

private:
    int descriptor;
};

// Writes every byte, going on after a signal; false with errno set when the descriptor refuses.
inline bool writeAll(int descriptor, const QByteArray& bytes)
{
    const char* next = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(descriptor, next, std::size_t(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        next += written;
        left -= written;
    }
    return true;
}

} // namespace lumenfly
