#pragma once

#include "runtime/Paths.h"

#include <QString>

#include <expected>

namespace lumenfly::PrivateFiles {

// The application's own files hold what the user copied and configured: its folders are open to
// their owner alone (0700) and its files readable and writable by their owner alone (0600),
// whatever the umask.

// Makes the folder, and the folders above it that are missing, and gives it 0700, also when it
// was there already. Fails with a readable reason.
std::expected<void, QString> makeFolder(const QString& path);
// Makes an empty file of 0600 where there is none, and gives an existing one its owner's bits
// only; never truncates. For files another library creates and writes, such as SQLite, which
// gives its journals the mode of the database file.
std::expected<void, QString> prepareFile(const QString& path);
// Gives the folder and every folder below it 0700 and takes group and others' bits off every
// file in them; an owner's executable (a plugin's script) stays executable. Symbolic links are
// neither followed nor changed, so nothing outside the folder is touched. Failures are logged.
void restrictToOwner(const QString& folder);
// The application's data and caches folders, made where missing and restricted, for an
// installation written under a wider umask.
void secureApplicationFolders(const Paths& paths);

} // namespace lumenfly::PrivateFiles
