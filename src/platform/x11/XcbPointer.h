#pragma once

#include <cstdlib>
#include <memory>

namespace lumenfly {

// Replies, events and errors that xcb hands over are the caller's to free.
struct XcbFree {
    void operator()(void* pointer) const { std::free(pointer); }
};

template <typename T>
using XcbPointer = std::unique_ptr<T, XcbFree>;

} // namespace lumenfly
