/*
 * Turns the "Update" signals heard on the session bus into updates for the launcher entries. Each
 * signal goes through parse(), its sender is remembered together with the desktop file id it
 * named, and the update is sent on. When the watcher reports that a sender has left, one clearing
 * update goes out for each id remembered for it. The table of ids and the watcher's list of
 * senders are therefore changed together.
 */
#include "platform/linux/UnityLauncherEntries.h"

#include "platform/LauncherEntries.h"
#include "runtime/AppLog.h"
#include "runtime/SanitizerHandOver.h"

#include <QDBusServiceWatcher>
#include <QDBusVariant>

#include <algorithm>

namespace lumenfly {

namespace {

const QString applicationScheme = QStringLiteral("application://");
const QString desktopSuffix = QStringLiteral(".desktop");

// A variant as it came, or as a QDBusVariant left wrapped.
QVariant unwrapped(const QVariant& value)
{
    // The exact type is asked for as well, so nothing merely convertible is unwrapped. Only one
    // layer comes off; a variant nested deeper stays wrapped and fails the type checks of the
    // callers.
    if (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
        return value.value<QDBusVariant>().variant();
    return value;
}

std::optional<bool> boolean(const QVariantMap& properties, const QString& key)
{
    const QVariant value = unwrapped(properties.value(key));
    // A missing key gives an invalid variant, so absent and mistyped properties both read as
    // nothing. An integer 1 is not taken for true.
    if (value.typeId() != QMetaType::Bool)
        return std::nullopt;
    return value.toBool();
}

bool isInteger(const QVariant& value)
{
    // Asked by type because QVariant would also convert strings, doubles and booleans to a number.
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::UChar:
        return true;
    default:
        return false;
    }
}

} // namespace

UnityLauncherEntries::UnityLauncherEntries(LauncherEntries& entries, const QDBusConnection& sessionBus)
    : entries(entries)
    , bus(sessionBus)
    , senders(new QDBusServiceWatcher(QString(), sessionBus, QDBusServiceWatcher::WatchForUnregistration, this))
{
    connect(senders, &QDBusServiceWatcher::serviceUnregistered, this, &UnityLauncherEntries::senderLeft);
    if (!bus.isConnected())
        return;
    // Any sender, any object path.
    if (!bus.connect(QString(), QString(), interface, QStringLiteral("Update"), this, SLOT(update(QString, QVariantMap, QDBusMessage))))
        AppLog::coordinator().error("Launcher entries are not heard: %{public}@", {bus.lastError().message()});
}

UnityLauncherEntries::~UnityLauncherEntries()
{
    // The same arguments as in the constructor, since QtDBus finds the connection to drop by them.
    if (bus.isConnected())
        bus.disconnect(QString(), QString(), interface, QStringLiteral("Update"), this, SLOT(update(QString, QVariantMap, QDBusMessage)));
}

std::optional<LauncherEntryUpdate> UnityLauncherEntries::parse(const QString& applicationURI, const QVariantMap& properties)
{
    if (!applicationURI.startsWith(applicationScheme))
        return std::nullopt;
    LauncherEntryUpdate update;
    update.desktopFileId = applicationURI.mid(applicationScheme.size());
    if (!update.desktopFileId.endsWith(desktopSuffix) || update.desktopFileId.size() == desktopSuffix.size() || update.desktopFileId.contains(u'/'))
        return std::nullopt;
    if (const QVariant count = unwrapped(properties.value(QStringLiteral("count"))); isInteger(count))
        update.count = count.toLongLong();
    // A progress of 1.7 becomes 1.0, while an integer 1 is left out because it is not a double.
    if (const QVariant progress = unwrapped(properties.value(QStringLiteral("progress"))); progress.typeId() == QMetaType::Double)
        update.progress = std::clamp(progress.toDouble(), 0.0, 1.0);
    update.isCountVisible = boolean(properties, QStringLiteral("count-visible"));
    update.isProgressVisible = boolean(properties, QStringLiteral("progress-visible"));
    update.isUrgent = boolean(properties, QStringLiteral("urgent"));
    return update;
}

void UnityLauncherEntries::update(const QString& applicationURI, const QVariantMap& properties, const QDBusMessage& message)
{
    std::optional<LauncherEntryUpdate> parsed;
    QString sender;
    {
        // The message's texts are shared with Qt's D-Bus thread, which lets go of them with atomics
        // the sanitizer cannot see: what is kept here is a copy of their own.
        const UnwatchedWrites unwatched;
        parsed = parse(applicationURI, properties);
        const QString shared = message.service();
        // Built from the characters and the size, because copying the QString itself would only
        // share its buffer.
        sender = QString(shared.constData(), shared.size());
    }
    if (!parsed)
        return;
    // An application may send many updates for one id; the check keeps the multi-hash from storing
    // the same pair again. An update without a sender name is still passed on, but nothing clears
    // it later.
    if (!sender.isEmpty() && !idsBySender.contains(sender, parsed->desktopFileId)) {
        idsBySender.insert(sender, parsed->desktopFileId);
        senders->addWatchedService(sender);
    }
    entries.updates().send(*parsed);
}

void UnityLauncherEntries::senderLeft(const QString& sender)
{
    // Read before the removal, which forgets them.
    const QStringList ids = idsBySender.values(sender);
    idsBySender.remove(sender);
    senders->removeWatchedService(sender);
    // Explicit zeros and false values, where parse() would leave a missing property unset.
    for (const QString& id : ids)
        entries.updates().send({id, 0, false, 0.0, false, false});
}

} // namespace lumenfly
