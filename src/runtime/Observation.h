#pragma once

#include <QCoreApplication>
#include <QThread>

namespace lumenfly {

// The observable model lives on the main thread; a debug build stops where that is broken.
inline void assertOnMainThread()
{
    Q_ASSERT(!QCoreApplication::instance() || QThread::currentThread() == QCoreApplication::instance()->thread());
}

// The equality of values without one (arrays of objects): every assignment notifies.
inline constexpr auto neverEqual = [](const auto&, const auto&) { return false; };

} // namespace lumenfly
