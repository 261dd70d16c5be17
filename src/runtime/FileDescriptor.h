#pragma once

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

} // namespace lumenfly
