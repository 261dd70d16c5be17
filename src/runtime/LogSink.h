#pragma once

#include <QString>

#include <concepts>
#include <string>
#include <variant>
#include <vector>

namespace lumenfly {

// The unified log's message types. `notice` is the log's "default" type.
enum class LogType { debug, info, notice, error };

// "debug", "info", "default", "error", as the unified log names them.
QString logTypeName(LogType type);

// Privacy of one argument, from its mark in the format ("%{public}s", "%{private}s", "%s").
enum class LogPrivacy { automatic, publicValue, privateValue };

// One value handed to a format: text, a number or a Boolean.
struct LogArgument {
    LogArgument(const QString& text) : value(text) { }
    LogArgument(const char* text) : value(QString::fromUtf8(text)) { }
    LogArgument(const std::string& text) : value(QString::fromStdString(text)) { }
    LogArgument(bool flag) : value(flag) { }
    LogArgument(double number) : value(number) { }
    template <std::signed_integral T>
        requires(!std::same_as<T, bool>)
    LogArgument(T number) : value(static_cast<long long>(number)) { }
    template <std::unsigned_integral T>
        requires(!std::same_as<T, bool>)
    LogArgument(T number) : value(static_cast<unsigned long long>(number)) { }

    std::variant<QString, long long, unsigned long long, double, bool> value;
};

// A message after formatting, as a sink receives it.
struct LogRecord {
    struct Argument {
        QString text;
        LogPrivacy privacy = LogPrivacy::automatic;
        // Text at automatic privacy is dynamic and hidden from stored logs; numbers and Booleans are not.
        bool isText = false;

        bool isRedacted() const;
        bool operator==(const Argument&) const = default;
    };

    QString subsystem;
    QString category;
    LogType type = LogType::notice;
    QString format;
    // Every argument in the clear.
    QString text;
    // What a stored log may keep: redacted arguments read "<private>".
    QString redactedText;
    std::vector<Argument> arguments;

    bool operator==(const LogRecord&) const = default;
};

// Where every logger of the process writes. Called from any thread.
class LogSink {
public:
    virtual ~LogSink() = default;

    // Asked before formatting, so a disabled message costs only this call.
    virtual bool isEnabled(const QString& subsystem, const QString& category, LogType type) const = 0;
    virtual void write(const LogRecord& record) = 0;
};

// The process-wide sink; the production stderr sink until another is installed.
LogSink& logSink();
// Installs `sink` (nullptr: the production sink) and returns the one it replaces (nullptr: production).
LogSink* setLogSink(LogSink* sink);

// Installs a sink for its own lifetime, then puts back the previous one.
class ScopedLogSink {
public:
    explicit ScopedLogSink(LogSink& sink) : previous(setLogSink(&sink)) { }
    ~ScopedLogSink() { setLogSink(previous); }
    ScopedLogSink(const ScopedLogSink&) = delete;
    ScopedLogSink& operator=(const ScopedLogSink&) = delete;

private:
    LogSink* previous;
};

} // namespace lumenfly
