/*
 * Sends each message to one place: the installed handler if there is one, otherwise the system log
 * as a formatted line. The level methods and the elapsed-time report all pass through log, where
 * the enabled check and that choice are made. Timestamps and elapsed times come from the same time
 * source.
 */
#include "Glassmith/Logger.h"

#include "runtime/AppLog.h"

#include <QDateTime>


namespace glassmith {
namespace {

const lumenfly::SystemLogger& unifiedLog()
{
    static const lumenfly::SystemLogger logger {QStringLiteral("com.glassmith"), QStringLiteral("Glassmith")};
    return logger;
}

// Warnings go out as notices. The return after the switch serves only a value outside the
// enumeration.
lumenfly::LogType logType(Logger::Level level)
{
    switch (level) {
    case Logger::Level::debug:
        return lumenfly::LogType::debug;
    case Logger::Level::info:
        return lumenfly::LogType::info;
    case Logger::Level::warning:
        return lumenfly::LogType::notice;
    case Logger::Level::error:
        return lumenfly::LogType::error;
    }
    return lumenfly::LogType::notice;
}

// ISO 8601 in UTC to the whole second, e.g. 2026-01-31T09:15:02Z.
QString timestamp(lumenfly::WallTime time)
{
    // Floor also rounds times before 1970 down: half a second before the epoch gives 23:59:59,
    // where truncation would give 00:00:00.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(time.time_since_epoch()).count();
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC).toString(Qt::ISODate);
}

} // namespace

QString Logger::rawValue(Level level)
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

// The match is exact and case-sensitive: "WARN" is a level, "warn" and "WARNING" are not.
std::optional<Logger::Level> Logger::levelFromRawValue(QStringView text)
{
    for (const Level level : {Level::debug, Level::info, Level::warning, Level::error}) {
        if (text == rawValue(level))
            return level;
    }
    return std::nullopt;
}

std::optional<Logger::Handler> Logger::handler() const
{
    // The loaded pointer keeps the handler alive while it is copied, even if setHandler replaces
    // it meanwhile.
    const std::shared_ptr<const Handler> current = installedHandler.load();
    if (!current)
        return std::nullopt;
    return *current;
}

void Logger::setHandler(std::optional<Handler> handler)
{
    // A handler that is present but empty counts as none, so log never calls an empty one.
    if (handler && *handler)
        installedHandler.store(std::make_shared<const Handler>(std::move(*handler)));
    else
        installedHandler.store(nullptr);
}

void Logger::log(Level level, const QString& message, const std::optional<QString>& context) const
{
    if (!isEnabled())
        return;
    // The handler gets the bare parts, without timestamp or level text, and nothing reaches the
    // system log.
    if (const std::shared_ptr<const Handler> current = installedHandler.load()) {
        (*current)(level, message, context);
        return;
    }
    // For example "[2026-01-31T09:15:02Z] [WARN] Slow load | cache", the last part only with a
    // context.
    QString line = QLatin1Char('[') + timestamp(timeSource.now()) + QLatin1String("] [") + rawValue(level)
        + QLatin1String("] ") + message;
    if (context)
        line += QLatin1String(" | ") + *context;
    // The line is an argument and not the format, so a percent sign in a message stays plain text.
    unifiedLog().log(logType(level), "%{public}@", {line});
}

void Logger::debug(const QString& message, const std::optional<QString>& context) const
{
    log(Level::debug, message, context);
}

void Logger::info(const QString& message, const std::optional<QString>& context) const
{
    log(Level::info, message, context);
}

void Logger::warning(const QString& message, const std::optional<QString>& context) const
{
    log(Level::warning, message, context);
}

void Logger::error(const QString& message, const std::optional<QString>& context) const
{
    log(Level::error, message, context);
}

double Logger::clockSeconds() const
{
    return std::chrono::duration<double>(timeSource.now().time_since_epoch()).count();
}

// startSeconds must come from clockSeconds. A start of 100.0 read at 100.25 gives 250.0 ms: a
// threshold of 100 logs "Load took 250.0ms" for the label "Load", while one of exactly 250 logs
// nothing.
void Logger::reportElapsed(const QString& label, const std::optional<QString>& context, double thresholdMilliseconds,
    double startSeconds) const
{
    const double elapsedMilliseconds = (clockSeconds() - startSeconds) * 1000;
    if (elapsedMilliseconds > thresholdMilliseconds)
        warning(label + QLatin1String(" took ") + QString::asprintf("%.1f", elapsedMilliseconds) + QLatin1String("ms"),
            context);
}

} // namespace glassmith
