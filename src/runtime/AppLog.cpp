/*
 * Turns a printf-like format and typed arguments into a log record and hands it to the sink.
 * `formatMessage` walks the format, `readSpecifier` parses each specifier and `printArgument`
 * prints the next argument by its real type. The full and the redacted text are built side by
 * side, so they differ only where a value is hidden. A broken format or a missing argument leaves
 * a marker in the text rather than failing. The `AppLog` functions hand out one shared logger per
 * category.
 */
#include "runtime/AppLog.h"

#include "runtime/BuildSettings.h"

#include <QList>

#include <cstdio>
#include <span>
#include <string>

namespace lumenfly {
namespace {

// Stands in both texts for a specifier that cannot be read or has no argument left; `hidden`
// stands only in the redacted text, for a value.
const QString unreadable = QStringLiteral("<?>");
const QString hidden = QStringLiteral("<private>");

// Longer widths or precisions are taken as a broken format rather than padded out.
constexpr int largestField = 999;

// One parsed specifier. A width or precision of -1 means that none was given, which differs from
// 0: a precision of 0 cuts text to nothing.
struct Specifier {
    LogPrivacy privacy = LogPrivacy::automatic;
    bool isBool = false;
    std::string flags;
    int width = -1;
    int precision = -1;
    char conversion = 0;

    bool isFloating() const { return QByteArrayView("fFeEgG").contains(conversion); }
    bool isObject() const { return conversion == 's' || conversion == '@'; }
    bool isSigned() const { return conversion == 'd' || conversion == 'i'; }
};

// Joins several lambdas into one callable, so that `std::visit` picks the one matching the type
// held.
template <typename... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
// Clang 16 does not deduce aggregate bases yet.
template <typename... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

// printf for one number, with the specifier's flags, width and precision.
template <typename Number>
QString printNumber(const Specifier& specifier, const char* length, Number number)
{
    // The pattern is rebuilt rather than copied from the format, because `length` has to match the
    // type of `number`. A length written in the format was dropped: `%5.2hd` with a long long is
    // printed through `%5.2lld`.
    std::string pattern = "%";
    pattern += specifier.flags;
    if (specifier.width >= 0)
        pattern += std::to_string(specifier.width);
    if (specifier.precision >= 0) {
        pattern += '.';
        pattern += std::to_string(specifier.precision);
    }
    pattern += length;
    pattern += specifier.conversion;

    // The first call only measures. The size leaves out the closing zero, so the buffer gets one
    // more character for the second call and is then cut back.
    const int size = std::snprintf(nullptr, 0, pattern.c_str(), number);
    if (size < 0)
        return unreadable;
    std::string printed(static_cast<size_t>(size) + 1, '\0');
    std::snprintf(printed.data(), printed.size(), pattern.c_str(), number);
    printed.resize(static_cast<size_t>(size));
    return QString::fromStdString(printed);
}

QString printText(const Specifier& specifier, QString text)
{
    // The text is cut before it is padded, as printf does: `%-6.3s` turns "overlay" into "ove" and
    // three spaces. Both fields count UTF-16 units.
    if (specifier.precision >= 0)
        text.truncate(specifier.precision);
    if (specifier.width > text.size()) {
        const bool leftAligned = specifier.flags.find('-') != std::string::npos;
        text = leftAligned ? text.leftJustified(specifier.width) : text.rightJustified(specifier.width);
    }
    return text;
}

QString printBool(bool flag)
{
    return flag ? QStringLiteral("true") : QStringLiteral("false");
}

QString printInteger(const Specifier& specifier, long long number)
{
    // The bool mark wins over the conversion, so it is tested first.
    if (specifier.isBool)
        return printBool(number != 0);
    if (specifier.isFloating())
        return printNumber(specifier, "", static_cast<double>(number));
    if (specifier.isObject())
        return printText(specifier, QString::number(number));
    if (specifier.isSigned())
        return printNumber(specifier, "ll", number);
    // The unsigned and the octal and hex conversions are left here. A negative number wraps: -1
    // under `%x` prints sixteen f's.
    return printNumber(specifier, "ll", static_cast<unsigned long long>(number));
}

QString printUnsigned(const Specifier& specifier, unsigned long long number)
{
    if (specifier.isBool)
        return printBool(number != 0);
    if (specifier.isFloating())
        return printNumber(specifier, "", static_cast<double>(number));
    if (specifier.isObject())
        return printText(specifier, QString::number(number));
    // A value above the signed range wraps too: the largest unsigned one prints as -1 under `%d`.
    if (specifier.isSigned())
        return printNumber(specifier, "ll", static_cast<long long>(number));
    return printNumber(specifier, "ll", number);
}

QString printArgument(const Specifier& specifier, const LogArgument& argument)
{
    return std::visit(Overloaded {
                          [&](const QString& text) { return printText(specifier, text); },
                          [&](long long number) { return printInteger(specifier, number); },
                          [&](unsigned long long number) { return printUnsigned(specifier, number); },
                          [&](double number) {
                              if (specifier.isBool)
                                  return printBool(number != 0);
                              // With any other conversion the number is printed as text, so 2.5
                              // under `%d` shows as 2.5 and is not cut to 2.
                              if (specifier.isFloating())
                                  return printNumber(specifier, "", number);
                              // An integer conversion of a double is printf's undefined case.
                              return printText(specifier, QString::number(number));
                          },
                          [&](bool flag) {
                              // A flag prints as a word under `%s`, `%@` or the bool mark, and as
                              // 1 or 0 under `%d`.
                              if (specifier.isBool || specifier.isObject())
                                  return printText(specifier, printBool(flag));
                              return printInteger(specifier, flag ? 1 : 0);
                          },
                      },
        argument.value);
}

// Reads one specifier after its '%', up to and including its conversion, even when it is broken,
// so the text after it shows; false when it is not one we can print.
bool readSpecifier(QStringView format, qsizetype& at, Specifier& specifier)
{
    // Past the end this yields zero, which matches no test below, so the loops stop there without
    // checks of their own.
    const auto peek = [&]() -> char16_t { return at < format.size() ? format[at].unicode() : u'\0'; };
    const auto isDigit = [](char16_t c) { return c >= u'0' && c <= u'9'; };
    bool isReadable = true;
    const auto readNumber = [&](int& field) {
        field = 0;
        for (; isDigit(peek()); ++at) {
            // The field stops growing once it is over the limit, so it stays at 9999 or less and
            // cannot overflow, yet all digits are consumed. `%12345d` stops at 1234 and is then
            // refused.
            if (field <= largestField)
                field = field * 10 + (peek() - u'0');
        }
        if (field > largestField)
            isReadable = false;
    };

    if (peek() == u'{') {
        const qsizetype close = format.indexOf(u'}', at);
        if (close < 0) {
            // Without a closing brace there is no telling where the specifier ends, so the rest of
            // the format is given up.
            at = format.size();
            return false;
        }
        // Marks other than these are os_log's value decorations, which do not change the text here.
        for (const QStringView mark : format.sliced(at + 1, close - at - 1).split(u',')) {
            // Marks are read in order, so the later of two privacy marks holds.
            const QStringView trimmed = mark.trimmed();
            if (trimmed == u"public")
                specifier.privacy = LogPrivacy::publicValue;
            else if (trimmed == u"private")
                specifier.privacy = LogPrivacy::privateValue;
            else if (trimmed == u"bool")
                specifier.isBool = true;
        }
        at = close + 1;
    }
    for (; peek() != u'\0' && QStringView(u"-+ #0").contains(QChar(peek())); ++at)
        specifier.flags += static_cast<char>(peek());
    if (isDigit(peek()))
        readNumber(specifier.width);
    if (peek() == u'.') {
        ++at;
        // A dot with no digits after it sets the precision to 0, as in printf.
        readNumber(specifier.precision);
    }
    while (peek() != u'\0' && QStringView(u"hlqjztL").contains(QChar(peek())))
        ++at;

    const char16_t conversion = peek();
    if (conversion == u'\0')
        return false;
    // The conversion is stepped over before it is judged, and a surrogate pair as a whole, so the
    // text after it starts on a full character. `%*d` therefore prints the marker followed by "d".
    at += QChar::isHighSurrogate(conversion) && at + 1 < format.size() ? 2 : 1;
    if (!QStringView(u"diuoxXfFeEgGs@").contains(QChar(conversion)))
        return false;
    specifier.conversion = static_cast<char>(conversion);
    return isReadable;
}

void formatMessage(LogRecord& record, std::span<const LogArgument> arguments)
{
    const QStringView format = record.format;
    size_t nextArgument = 0;
    qsizetype at = 0;
    const auto appendBoth = [&](QStringView piece) {
        record.text += piece;
        record.redactedText += piece;
    };

    while (at < format.size()) {
        const qsizetype percent = format.indexOf(u'%', at);
        if (percent < 0) {
            appendBoth(format.sliced(at));
            break;
        }
        appendBoth(format.sliced(at, percent - at));
        at = percent + 1;
        if (at < format.size() && format[at] == u'%') {
            appendBoth(u"%");
            ++at;
            continue;
        }

        Specifier specifier;
        // A refused specifier uses up no argument: "%y %d" with 7 gives "<?> 7".
        if (!readSpecifier(format, at, specifier)) {
            appendBoth(unreadable);
            continue;
        }
        // Too few arguments give a marker for each specifier left over; surplus arguments are
        // ignored.
        if (nextArgument >= arguments.size()) {
            appendBoth(unreadable);
            continue;
        }
        const LogArgument& argument = arguments[nextArgument++];
        LogRecord::Argument printed {printArgument(specifier, argument), specifier.privacy,
            std::holds_alternative<QString>(argument.value)};
        record.text += printed.text;
        record.redactedText += printed.isRedacted() ? hidden : printed.text;
        // The argument is moved away here, so both texts have to be extended before.
        record.arguments.push_back(std::move(printed));
    }
}

} // namespace

void SystemLogger::log(LogType type, const char* format, std::initializer_list<LogArgument> arguments) const noexcept
{
    // An exception leaving a noexcept function would end the process, and building the strings can
    // throw; such a message is dropped.
    try {
        LogSink& sink = logSink();
        // Asked before any formatting, so a message that is turned off costs no string work here.
        if (!sink.isEnabled(subsystem, category, type))
            return;
        // The format is read as UTF-8. The texts and the argument list start empty and are filled
        // by `formatMessage`.
        LogRecord record {subsystem, category, type, QString::fromUtf8(format), {}, {}, {}};
        formatMessage(record, std::span(arguments.begin(), arguments.size()));
        sink.write(record);
    } catch (...) {
        // Logging must never take the caller down with it.
    }
}

void SystemLogger::debug(const char* format, std::initializer_list<LogArgument> arguments) const noexcept
{
    log(LogType::debug, format, arguments);
}

void SystemLogger::info(const char* format, std::initializer_list<LogArgument> arguments) const noexcept
{
    log(LogType::info, format, arguments);
}

void SystemLogger::error(const char* format, std::initializer_list<LogArgument> arguments) const noexcept
{
    log(LogType::error, format, arguments);
}

namespace AppLog {

SystemLogger make(const QString& category)
{
    // The loggers share this subsystem and differ only in category.
    return SystemLogger {QStringLiteral(LUMENFLY_BUNDLE_ID), category};
}

// Function-local statics: made on first use, once, even when threads race to it.
const SystemLogger& hotkey()
{
    // The static lives until the process exits, so callers may hold on to the reference; the same
    // goes for the functions below.
    static const SystemLogger logger = make(QStringLiteral("hotkey"));
    return logger;
}

const SystemLogger& overlay()
{
    static const SystemLogger logger = make(QStringLiteral("overlay"));
    return logger;
}

const SystemLogger& permissions()
{
    static const SystemLogger logger = make(QStringLiteral("permissions"));
    return logger;
}

const SystemLogger& persistence()
{
    static const SystemLogger logger = make(QStringLiteral("persistence"));
    return logger;
}

const SystemLogger& preview()
{
    static const SystemLogger logger = make(QStringLiteral("preview"));
    return logger;
}

const SystemLogger& providers()
{
    static const SystemLogger logger = make(QStringLiteral("providers"));
    return logger;
}

const SystemLogger& coordinator()
{
    static const SystemLogger logger = make(QStringLiteral("coordinator"));
    return logger;
}

const SystemLogger& search()
{
    static const SystemLogger logger = make(QStringLiteral("search"));
    return logger;
}

} // namespace AppLog
} // namespace lumenfly
