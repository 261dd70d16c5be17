#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace lumenfly {

// What the application index, the Dock and the recent applications need of one freedesktop.org
// desktop entry file.
struct DesktopEntry {
    QString type;
    // The name in the requested language when the entry has one, else its plain Name.
    QString name;
    bool noDisplay = false;
    bool hidden = false;
    QString tryExec;
    // The command line, field codes ("%U") and all.
    QString exec;
    QString icon;
    // The folder to run the program in (the Path key); empty for the launcher's own.
    QString workingDirectory;
    bool terminal = false;
    // The WM_CLASS its windows carry, when it differs from what its file name suggests.
    QString startupWMClass;
    // The menu categories it belongs to ("TerminalEmulator" for a terminal).
    QStringList categories;

    // Nothing when the file cannot be read or has no "Desktop Entry" group.
    static std::optional<DesktopEntry> read(const QString& path, const QString& languageCode);

    // Listed in menus and search: an application not hidden, whose TryExec program exists.
    bool isShownApplication() const;
};

} // namespace lumenfly
