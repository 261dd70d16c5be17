/*
 * Keeps settings as PValues in a JSON file, which QSettings reads and writes through a format
 * registered here. encode and decode turn values into JSON and back, marking what JSON lacks with
 * tagged objects. object() answers from a cache of earlier reads, after forgetIfChanged has
 * emptied it if inotify reports a change to the file. set and remove drop their key from the cache
 * and write the file. All three hold one mutex throughout, which guards the cache and the watch;
 * forgetIfChanged expects it to be held.
 */
#include "platform/linux/QSettingsUserDefaults.h"

#include "runtime/BuildSettings.h"
#include "runtime/Paths.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTimeZone>

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstring>
#include <limits>

#include <sys/inotify.h>

namespace lumenfly {

namespace {

using Json = nlohmann::json;

// Plain JSON carries null, booleans, integers, reals, strings, arrays and dictionaries as they
// are. The rest is an object with one of these keys; a dictionary that could be mistaken for
// one is wrapped in "$dictionary".
constexpr const char* bytesTag = "$bytes";
constexpr const char* dateTag = "$date";
// Holds "nan", "inf" or "-inf", which a JSON number cannot express.
constexpr const char* realTag = "$real";
constexpr const char* dictionaryTag = "$dictionary";

std::string utf8(const QString& text)
{
    return text.toStdString();
}

QString fromUtf8(const std::string& text)
{
    return QString::fromStdString(text);
}

// UTC with nanoseconds, so a date comes back exactly as it went.
QString formatDate(WallTime date)
{
    using namespace std::chrono;
    const auto sinceEpoch = duration_cast<nanoseconds>(date.time_since_epoch()).count();
    auto seconds = sinceEpoch / 1'000'000'000;
    auto fraction = sinceEpoch % 1'000'000'000;
    // Division rounds towards zero, so a date before 1970 can leave a negative fraction: -1 ns
    // gives 0 s and -1, corrected to -1 s and 999999999, written as
    // 1969-12-31T23:59:59.999999999Z.
    if (fraction < 0) {
        fraction += 1'000'000'000;
        --seconds;
    }
    const QDateTime whole = QDateTime::fromSecsSinceEpoch(seconds, QTimeZone::utc());
    return whole.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + u'.' + QStringLiteral("%1").arg(fraction, 9, 10, QChar(u'0')) + u'Z';
}

std::optional<WallTime> parseDate(const QString& text)
{
    if (!text.endsWith(u'Z'))
        return std::nullopt;
    const QString body = text.chopped(1);
    const qsizetype dot = body.indexOf(u'.');
    const QString wholePart = dot < 0 ? body : body.left(dot);
    QDateTime whole = QDateTime::fromString(wholePart, QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    if (!whole.isValid())
        return std::nullopt;
    whole.setTimeZone(QTimeZone::utc());
    std::int64_t nanoseconds = 0;
    if (dot >= 0) {
        const QString digits = body.mid(dot + 1);
        bool isNumber = false;
        // The digits are padded on the right to nanoseconds: "5" becomes 500000000, half a second.
        nanoseconds = digits.leftJustified(9, u'0').toLongLong(&isNumber);
        if (digits.isEmpty() || digits.size() > 9 || !isNumber)
            return std::nullopt;
    }
    return WallTime(std::chrono::duration_cast<WallTime::duration>(
        std::chrono::seconds(whole.toSecsSinceEpoch()) + std::chrono::nanoseconds(nanoseconds)));
}

Json encode(const PValue& value)
{
    switch (value.type()) {
    case PValue::Type::null:
        return nullptr;
    case PValue::Type::boolean:
        return *value.toBool();
    case PValue::Type::integer:
        return *value.toInt();
    case PValue::Type::real: {
        const double real = *value.toDouble();
        if (std::isfinite(real))
            return real;
        return Json::object({{realTag, std::isnan(real) ? "nan" : real > 0 ? "inf" : "-inf"}});
    }
    case PValue::Type::string:
        return utf8(*value.toString());
    case PValue::Type::bytes:
        return Json::object({{bytesTag, value.toBytes()->toBase64().toStdString()}});
    case PValue::Type::date:
        return Json::object({{dateTag, utf8(formatDate(*value.toDate()))}});
    case PValue::Type::array: {
        Json result = Json::array();
        for (const auto& element : *value.array())
            result.push_back(encode(element));
        return result;
    }
    case PValue::Type::dictionary: {
        Json result = Json::object();
        for (const auto& [key, element] : *value.dictionary())
            result[utf8(key)] = encode(element);
        // A single key beginning with "$" is wrapped, known tag or not: {"$date": 1} becomes
        // {"$dictionary": {"$date": 1}}. With two or more keys there is no need, since
        // decodeObject looks for a tag only in objects of one.
        if (result.size() == 1 && result.begin().key().starts_with('$'))
            return Json::object({{dictionaryTag, std::move(result)}});
        return result;
    }
    }
    return nullptr;
}

PValue decode(const Json& json);

// An object whose tag has content of the wrong kind or an unreadable date falls through and is
// kept as an ordinary dictionary, so {"$date": "soon"} stays a dictionary with that key.
PValue decodeObject(const Json& json)
{
    if (json.size() == 1) {
        // Not a structured binding over items(): its iterator is a temporary the names would outlive.
        const auto only = json.begin();
        const std::string& tag = only.key();
        const Json& content = only.value();
        if (tag == bytesTag && content.is_string())
            return QByteArray::fromBase64(QByteArray::fromStdString(content.get<std::string>()));
        if (tag == dateTag && content.is_string()) {
            if (const auto date = parseDate(fromUtf8(content.get<std::string>())))
                return *date;
        }
        if (tag == realTag && content.is_string()) {
            const auto text = content.get<std::string>();
            if (text == "nan")
                return std::nan("");
            if (text == "inf" || text == "-inf")
                return text == "inf" ? std::numeric_limits<double>::infinity() : -std::numeric_limits<double>::infinity();
        }
        if (tag == dictionaryTag && content.is_object()) {
            PValue::Dictionary inner;
            // The members are decoded one by one and not the object as a whole, which would take a
            // wrapped "$date" key for a tag again.
            for (const auto& [key, element] : content.items())
                inner[fromUtf8(key)] = decode(element);
            return inner;
        }
    }
    PValue::Dictionary result;
    for (const auto& [key, element] : json.items())
        result[fromUtf8(key)] = decode(element);
    return result;
}

PValue decode(const Json& json)
{
    switch (json.type()) {
    case Json::value_t::boolean:
        return json.get<bool>();
    case Json::value_t::number_integer:
        return static_cast<long long>(json.get<std::int64_t>());
    case Json::value_t::number_unsigned: {
        // The parser yields this type for integers without a minus sign, so ordinary positive
        // numbers come here. Up to 9223372036854775807 they stay integers; one more becomes a
        // double.
        const auto number = json.get<std::uint64_t>();
        if (number <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return static_cast<long long>(number);
        return static_cast<double>(number);
    }
    case Json::value_t::number_float:
        return json.get<double>();
    case Json::value_t::string:
        return fromUtf8(json.get<std::string>());
    case Json::value_t::array: {
        PValue::Array result;
        for (const auto& element : json)
            result.push_back(decode(element));
        return result;
    }
    case Json::value_t::object:
        return decodeObject(json);
    default:
        return nullptr;
    }
}

// The values in QSettings' map are PValues themselves, so nothing passes through QVariant's own
// conversions.
bool readJson(QIODevice& device, QSettings::SettingsMap& map)
{
    const QByteArray content = device.readAll();
    if (content.trimmed().isEmpty())
        return true;
    // Parsing without exceptions gives a discarded value on bad input, and returning false makes
    // QSettings report a format error; an empty file, handled above, is no error.
    const Json document = Json::parse(content.begin(), content.end(), nullptr, false);
    if (document.is_discarded() || !document.is_object())
        return false;
    for (const auto& [key, value] : document.items())
        map.insert(fromUtf8(key), QVariant::fromValue(decode(value)));
    return true;
}

bool writeJson(QIODevice& device, const QSettings::SettingsMap& map)
{
    Json document = Json::object();
    for (auto entry = map.begin(); entry != map.end(); ++entry) {
        const QVariant& value = entry.value();
        if (value.metaType() == QMetaType::fromType<PValue>())
            document[utf8(entry.key())] = encode(value.value<PValue>());
    }
    // The replace handler substitutes invalid UTF-8, on which dump would otherwise throw.
    const std::string text = document.dump(4, ' ', false, Json::error_handler_t::replace) + '\n';
    return device.write(text.data(), qint64(text.size())) == qint64(text.size());
}

QSettings::Format jsonFormat()
{
    // Each registration creates a new format, so it is done once; the static makes that hold
    // across threads too.
    static const QSettings::Format format = QSettings::registerFormat(QStringLiteral("json"), readJson, writeJson);
    return format;
}

} // namespace

// path must be declared before fileName, which is computed from it. The name is kept in the file
// system's encoding to compare with inotify's. Non-blocking reads let forgetIfChanged stop when no
// notice is left.
QSettingsUserDefaults::QSettingsUserDefaults(QString filePath)
    : path(std::move(filePath))
    , fileName(QFile::encodeName(QFileInfo(path).fileName()))
    , notices(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
{
}

QSettingsUserDefaults::~QSettingsUserDefaults() = default;

// Keeps the cache only if the folder was already watched and no notice concerned the file. Runs
// before the file is read, so a change made after this point leaves a notice for the next call.
void QSettingsUserDefaults::forgetIfChanged() const
{
    // Without inotify nothing reports changes, so every read goes to the file.
    if (!notices.isOpen()) {
        known.clear();
        return;
    }
    bool isChanged = false;
    alignas(inotify_event) char buffer[16 * 1024];
    for (;;) {
        const ssize_t length = ::read(notices.get(), buffer, sizeof buffer);
        if (length <= 0)
            break;
        for (ssize_t offset = 0; offset + ssize_t(sizeof(inotify_event)) <= length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
            offset += ssize_t(sizeof(inotify_event) + event->len);
            if (event->mask & IN_IGNORED) {
                // The folder went: watched again once it is back.
                folderWatch = -1;
                isChanged = true;
            } else if (event->mask & IN_Q_OVERFLOW || event->mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
                isChanged = true;
            } else if (event->len > 0 && std::strcmp(event->name, fileName.constData()) == 0) {
                isChanged = true;
            }
        }
    }
    // The folder is watched, not the file, because a save may replace the file by renaming and the
    // file may not exist yet. Whatever happened before the watch began went unseen, hence the
    // clearing. A folder that does not exist gives -1 and is tried again on the next call.
    if (folderWatch < 0) {
        folderWatch = ::inotify_add_watch(notices.get(), QFile::encodeName(QFileInfo(path).absolutePath()).constData(),
            IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF
                | IN_MOVE_SELF | IN_ONLYDIR);
        isChanged = true;
    }
    if (isChanged || folderWatch < 0)
        known.clear();
}

// A QSettings per call: one instance may not be shared across threads, and its destruction
// writes the change out at once.

std::optional<PValue> QSettingsUserDefaults::object(const QString& key) const
{
    std::lock_guard lock(mutex);
    forgetIfChanged();
    if (const auto found = known.constFind(key); found != known.cend())
        return *found;
    const QSettings settings(path, jsonFormat());
    const QVariant value = settings.value(key);
    std::optional<PValue> answer;
    if (value.metaType() == QMetaType::fromType<PValue>())
        answer = value.value<PValue>();
    // An absent key is stored as an empty answer too. Without a watch nothing would tell when the
    // entry is out of date.
    if (folderWatch >= 0)
        known.insert(key, answer);
    return answer;
}

void QSettingsUserDefaults::set(const QString& key, const PValue& value)
{
    std::lock_guard lock(mutex);
    known.remove(key);
    // Declared after the lock and so destroyed before it: the file is written while the mutex is
    // still held.
    QSettings settings(path, jsonFormat());
    settings.setValue(key, QVariant::fromValue(value));
}

void QSettingsUserDefaults::remove(const QString& key)
{
    std::lock_guard lock(mutex);
    // QSettings also removes the keys below this one, such as "a/b" for "a". Those are forgotten
    // through the notice that the write raises.
    known.remove(key);
    QSettings settings(path, jsonFormat());
    settings.remove(key);
}

QSettingsUserDefaultsSuites::QSettingsUserDefaultsSuites(const Paths& paths)
    : standardDefaults(QDir(paths.configFolder()).filePath(QStringLiteral(LUMENFLY_BUNDLE_ID ".json")))
{
}

} // namespace lumenfly
