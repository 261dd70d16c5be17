#pragma once

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace lumenfly::test {

namespace detail {

template <typename T>
QCoro::Task<> storeInto(QCoro::Task<T> task, std::shared_ptr<std::optional<T>> into)
{
    *into = co_await std::move(task);
}

} // namespace detail

// Starts the task and returns where its result will be put when it ends. The coroutine shares
// that place: a caller that stops waiting (a time limit passed) leaves nothing for it to write
// into after the caller's frame is gone.
template <typename T>
std::shared_ptr<std::optional<T>> store(QCoro::Task<T> task)
{
    auto result = std::make_shared<std::optional<T>>();
    detail::storeInto(std::move(task), result);
    return result;
}

} // namespace lumenfly::test
