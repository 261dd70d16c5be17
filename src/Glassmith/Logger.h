#pragma once

#include "runtime/Clock.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace glassmith {

// The window module's own log, off until a client turns it on. Lines go to the client's handler
// when one is set, else to the unified log under "com.glassmith" / "Glassmith". One belongs to each
// module context; it may be used from any thread.
class Logger {
public:
    enum class Level { debug, info, warning, error };

    // "DEBUG", "INFO", "WARN", "ERROR".
    static QString rawValue(Level level);
    // Exactly the four raw values, case-sensitive.
    static std::optional<Level> levelFromRawValue(QStringView text);

    using Handler = std::function<void(Level level, const QString& message, const std::optional<QString>& context)>;

    // Off and without a handler. Line times and measurements are read from `clock`, which must
    // outlive the logger.
    explicit Logger(const lumenfly::Clock& clock) : timeSource(clock) {}
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    bool isEnabled() const { return enabled.load(std::memory_order_relaxed); }
    void setEnabled(bool isOn) { enabled.store(isOn, std::memory_order_relaxed); }
    std::optional<Handler> handler() const;
    // An empty function counts as none.
    void setHandler(std::optional<Handler> handler);
    const lumenfly::Clock& clock() const { return timeSource; }

    // Never fails. A present context, even empty, is appended as " | " + context.
    void log(Level level, const QString& message, const std::optional<QString>& context = std::nullopt) const;
    void debug(const QString& message, const std::optional<QString>& context = std::nullopt) const;
    void info(const QString& message, const std::optional<QString>& context = std::nullopt) const;
    void warning(const QString& message, const std::optional<QString>& context = std::nullopt) const;
    void error(const QString& message, const std::optional<QString>& context = std::nullopt) const;

    // Runs `operation` and returns its result; logs "<label> took X.Xms" as a warning when it ran
    // longer than the threshold. With logging off the clock is not read.
    template <typename Operation>
    std::invoke_result_t<Operation&> measure(const QString& label, const std::optional<QString>& context,
        double thresholdMilliseconds, Operation&& operation) const;

    // `measure` around an awaited operation. The switch is read once, before the operation starts.
    // Everything else is taken by value: the caller's references may be gone by the time it
    // resumes. The logger must outlive the task, as its context does.
    template <typename Operation, typename T = typename std::invoke_result_t<Operation&>::value_type>
    QCoro::Task<T> measureAsync(QString label, std::optional<QString> context, double thresholdMilliseconds,
        Operation operation) const;

private:
    double clockSeconds() const;
    void reportElapsed(const QString& label, const std::optional<QString>& context, double thresholdMilliseconds,
        double startSeconds) const;

    const lumenfly::Clock& timeSource;
    std::atomic<bool> enabled {false};
    // Swapped as a whole, so a call in flight keeps the handler it read.
    std::atomic<std::shared_ptr<const Handler>> installedHandler;
};

template <typename Operation>
std::invoke_result_t<Operation&> Logger::measure(const QString& label, const std::optional<QString>& context,
    double thresholdMilliseconds, Operation&& operation) const
{
    using Result = std::invoke_result_t<Operation&>;
    if (!isEnabled())
        return std::invoke(operation);
    const double start = clockSeconds();
    if constexpr (std::is_void_v<Result>) {
        std::invoke(operation);
        reportElapsed(label, context, thresholdMilliseconds, start);
    } else {
        Result result = std::invoke(operation);
        reportElapsed(label, context, thresholdMilliseconds, start);
        return result;
    }
}

template <typename Operation, typename T>
QCoro::Task<T> Logger::measureAsync(QString label, std::optional<QString> context, double thresholdMilliseconds,
    Operation operation) const
{
    const bool isMeasured = isEnabled();
    const double start = isMeasured ? clockSeconds() : 0;
    if constexpr (std::is_void_v<T>) {
        co_await std::invoke(operation);
        if (isMeasured)
            reportElapsed(label, context, thresholdMilliseconds, start);
    } else {
        T result = co_await std::invoke(operation);
        if (isMeasured)
            reportElapsed(label, context, thresholdMilliseconds, start);
        co_return result;
    }
}

} // namespace glassmith
