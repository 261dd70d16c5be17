#pragma once

#include "runtime/Clock.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

namespace glassmith {

// The window module's own log, off until a client turns it on. Lines go to the client's handler
// when one is set, else to the unified log under "com.glassmith" / "Glassmith".
namespace Logger {

enum class Level { debug, info, warning, error };

// "DEBUG", "INFO", "WARN", "ERROR".
QString rawValue(Level level);
// Exactly the four raw values, case-sensitive.
std::optional<Level> levelFromRawValue(QStringView text);

using Handler = std::function<void(Level level, const QString& message, const std::optional<QString>& context)>;

bool isEnabled();
void setEnabled(bool enabled);
std::optional<Handler> handler();
// An empty function counts as none.
void setHandler(std::optional<Handler> handler);

// Where line times and measurements are read; SystemClock unless a test sets one.
const lumenfly::Clock& clock();
// nullptr puts back SystemClock. The clock must outlive its use.
void setClock(const lumenfly::Clock* clock);

// Never fails. A present context, even empty, is appended as " | " + context.
void log(Level level, const QString& message, const std::optional<QString>& context = std::nullopt);
void debug(const QString& message, const std::optional<QString>& context = std::nullopt);
void info(const QString& message, const std::optional<QString>& context = std::nullopt);
void warning(const QString& message, const std::optional<QString>& context = std::nullopt);
void error(const QString& message, const std::optional<QString>& context = std::nullopt);

namespace detail {
double clockSeconds();
void reportElapsed(const QString& label, const std::optional<QString>& context, double thresholdMilliseconds,
    double startSeconds);
} // namespace detail

// Runs `operation` and returns its result; logs "<label> took X.Xms" as a warning when it ran
// longer than the threshold. With logging off the clock is not read.
template <typename Operation>
std::invoke_result_t<Operation&> measure(const QString& label, const std::optional<QString>& context,
    double thresholdMilliseconds, Operation&& operation)
{
    using Result = std::invoke_result_t<Operation&>;
    if (!isEnabled())
        return std::invoke(operation);
    const double start = detail::clockSeconds();
    if constexpr (std::is_void_v<Result>) {
        std::invoke(operation);
        detail::reportElapsed(label, context, thresholdMilliseconds, start);
    } else {
        Result result = std::invoke(operation);
        detail::reportElapsed(label, context, thresholdMilliseconds, start);
        return result;
    }
}

// `measure` around an awaited operation. The switch is read once, before the operation starts.
// Everything is taken by value: the caller's references may be gone by the time it resumes.
template <typename Operation, typename T = typename std::invoke_result_t<Operation&>::value_type>
QCoro::Task<T> measureAsync(QString label, std::optional<QString> context, double thresholdMilliseconds,
    Operation operation)
{
    const bool isMeasured = isEnabled();
    const double start = isMeasured ? detail::clockSeconds() : 0;
    if constexpr (std::is_void_v<T>) {
        co_await std::invoke(operation);
        if (isMeasured)
            detail::reportElapsed(label, context, thresholdMilliseconds, start);
    } else {
        T result = co_await std::invoke(operation);
        if (isMeasured)
            detail::reportElapsed(label, context, thresholdMilliseconds, start);
        co_return result;
    }
}

} // namespace Logger
} // namespace glassmith
