#pragma once

#include "platform/LoginItem.h"

#include <QByteArray>
#include <QString>

namespace lumenfly {

class Paths;

// Launch at login through the desktop's autostart folder: the application's own desktop entry,
// written to "<config folder>/autostart/<bundle id>.desktop" with the running program on its Exec
// line. Main thread only.
class AutostartLoginItem final : public LoginItem {
public:
    // `program`: the absolute path the entry starts, the running binary's.
    AutostartLoginItem(const Paths& paths, QString program);

    // Enabled while the entry is there and neither hidden nor switched off in GNOME's own key.
    LoginItemStatus status() const override;
    std::expected<void, QString> registerItem() override;
    std::expected<void, QString> unregisterItem() override;

    QString entryPath() const { return path; }
    // The installed desktop entry's text with `program` on its Exec line.
    static QByteArray desktopEntry(const QString& program);

private:
    QString path;
    QString program;
};

} // namespace lumenfly
