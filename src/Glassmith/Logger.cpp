#include "Glassmith/Logger.h"

#include "runtime/AppLog.h"

#include <QDateTime>

#include <atomic>
#include <memory>

namespace glassmith::Logger {
namespace {

std::atomic<bool> enabled {false};
// Swapped as a whole, so a call in flight keeps the handler it read.
std::atomic<std::shared_ptr<const Handler>> installedHandler;
std::atomic<const lumenfly::Clock*> installedClock {nullptr};

const lumenfly::SystemLogger& unifiedLog()
{
    static const lumenfly::SystemLogger logger {QStringLiteral("com.glassmith"), QStringLiteral("Glassmith")};
    return logger;
}

lumenfly::LogType logType(Level level)
{
    switch (level) {
    case Level::debug:
        return lumenfly::LogType::debug;
    case Level::info:
        return lumenfly::LogType::info;
    case Level::warning:
        return lumenfly::LogType::notice;
    case Level::error:
        return lumenfly::LogType::error;
    }
    return lumenfly::LogType::notice;
}

// ISO 8601 in UTC to the whole second, e.g. 2026-01-31T09:15:02Z.
QString timestamp(lumenfly::WallTime time)
{
    const auto seconds = std::chrono::floor<std::chrono::seconds>(time.time_since_epoch()).count();
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC).toString(Qt::ISODate);
}

} // namespace

QString rawValue(Level level)
{
    switch (level) {
    case Level::debug:
        return QStringLiteral("DEBUG");
    case Level::info:
        return QStringLiteral("INFO");
    case Level::warning:
        return QStringLiteral("WARN");
    case Level::error:
        return QStringLiteral("ERROR");
    }
    return {};
}

std::optional<Level> levelFromRawValue(QStringView text)
{
    for (const Level level : {Level::debug, Level::info, Level::warning, Level::error}) {
        if (text == rawValue(level))
            return level;
    }
    return std::nullopt;
}

bool isEnabled()
{
    return enabled.load(std::memory_order_relaxed);
}

void setEnabled(bool isOn)
{
    enabled.store(isOn, std::memory_order_relaxed);
}

std::optional<Handler> handler()
{
    const std::shared_ptr<const Handler> current = installedHandler.load();
    if (!current)
        return std::nullopt;
    return *current;
}

void setHandler(std::optional<Handler> handler)
{
    if (handler && *handler)
        installedHandler.store(std::make_shared<const Handler>(std::move(*handler)));
    else
        installedHandler.store(nullptr);
}

const lumenfly::Clock& clock()
{
    static const lumenfly::SystemClock systemClock;
    const lumenfly::Clock* current = installedClock.load();
    return current ? *current : systemClock;
}

void setClock(const lumenfly::Clock* clock)
{
    installedClock.store(clock);
}

void log(Level level, const QString& message, const std::optional<QString>& context)
{
    if (!isEnabled())
        return;
    if (const std::shared_ptr<const Handler> current = installedHandler.load()) {
        (*current)(level, message, context);
        return;
    }
    QString line = QLatin1Char('[') + timestamp(clock().now()) + QLatin1String("] [") + rawValue(level)
        + QLatin1String("] ") + message;
    if (context)
        line += QLatin1String(" | ") + *context;
    unifiedLog().log(logType(level), "%{public}@", {line});
}

void debug(const QString& message, const std::optional<QString>& context)
{
    log(Level::debug, message, context);
}

void info(const QString& message, const std::optional<QString>& context)
{
    log(Level::info, message, context);
}

void warning(const QString& message, const std::optional<QString>& context)
{
    log(Level::warning, message, context);
}

void error(const QString& message, const std::optional<QString>& context)
{
    log(Level::error, message, context);
}

namespace detail {

double clockSeconds()
{
    return std::chrono::duration<double>(clock().now().time_since_epoch()).count();
}

void reportElapsed(const QString& label, const std::optional<QString>& context, double thresholdMilliseconds,
    double startSeconds)
{
    const double elapsedMilliseconds = (clockSeconds() - startSeconds) * 1000;
    if (elapsedMilliseconds > thresholdMilliseconds)
        warning(label + QLatin1String(" took ") + QString::asprintf("%.1f", elapsedMilliseconds) + QLatin1String("ms"),
            context);
}

} // namespace detail
} // namespace glassmith::Logger
