// Linked into every program of a ThreadSanitizer build (make tsan), nowhere else.
//
// The sanitizer's clone() treats every child as a fork: in the child it notes that a threaded
// process forked and makes the calling thread ignore its own accesses and locks until the exec.
// Qt starts every process with clone(CLONE_VM | CLONE_VFORK), whose child runs in this process's
// memory and on this thread's state until its exec, so the note lands on the parent: the thread
// that started a QProcess has its locks ignored from then on, every access it makes races in the
// reports, and the next thread started dies with "starting new threads after multi-threaded
// fork". A child that shares our memory is no fork; it goes to the C library's clone untouched.
#include <dlfcn.h>
#include <sched.h>
#include <sys/types.h>

#include <cstdarg>

namespace {

using Clone = int (*)(int (*)(void*), void*, int, void*, ...);

Clone cloneOf(void* library)
{
    return reinterpret_cast<Clone>(dlsym(library, "clone"));
}

} // namespace

extern "C" int clone(int (*function)(void*), void* stack, int flags, void* argument, ...)
{
    std::va_list rest;
    va_start(rest, argument);
    auto* parentThread = va_arg(rest, pid_t*);
    void* threadStorage = va_arg(rest, void*);
    auto* childThread = va_arg(rest, pid_t*);
    va_end(rest);
    static const Clone sanitized = cloneOf(RTLD_NEXT);
    static const Clone plain = cloneOf(dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD));
    const Clone chosen = (flags & CLONE_VM) != 0 ? plain : sanitized;
    return chosen(function, stack, flags, argument, parentThread, threadStorage, childThread);
}
