#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QHash>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <optional>

QT_BEGIN_NAMESPACE
class QDBusServiceWatcher;
QT_END_NAMESPACE

namespace lumenfly {

class LauncherEntries;
struct LauncherEntryUpdate;

// Hears the "Update" signal of com.canonical.Unity.LauncherEntry that Thunderbird, Telegram,
// Signal, Slack and other applications send on the session bus for their launcher icon, and
// passes each one on as an update of the application its "application://<id>.desktop" names.
// When the sender leaves the bus, its applications' count, progress and urgency are cleared, as
// a launcher forgets them. Main thread only; hears from creation until destroyed.
class UnityLauncherEntries final : public QObject {
    Q_OBJECT

public:
    static inline const QString interface = QStringLiteral("com.canonical.Unity.LauncherEntry");

    UnityLauncherEntries(LauncherEntries& entries, const QDBusConnection& sessionBus);
    ~UnityLauncherEntries() override;

    // Nothing for a URI that names no desktop file; properties of another type are left out.
    static std::optional<LauncherEntryUpdate> parse(const QString& applicationURI, const QVariantMap& properties);

    // QtDBus delivers signals only to slots.
private Q_SLOTS:
    void update(const QString& applicationURI, const QVariantMap& properties, const QDBusMessage& message);

private:
    void senderLeft(const QString& sender);

    LauncherEntries& entries;
    QDBusConnection bus;
    QDBusServiceWatcher* senders = nullptr;
    // The desktop file ids each sender spoke for.
    QMultiHash<QString, QString> idsBySender;
};

} // namespace lumenfly
