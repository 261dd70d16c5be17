#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <expected>
#include <memory>

namespace lumenfly::RegularFile {

// Files in the user's folders may be anything: a FIFO there would hang a plain open() for ever,
// and a device or socket read without end. These open without waiting on such a file and refuse
// anything but a regular file (links followed), logging the refusal once per call.

// The file opened for reading.
std::expected<std::unique_ptr<QFile>, QString> open(const QString& path);
// The whole file, refused when it holds more than `limit` bytes.
std::expected<QByteArray, QString> read(const QString& path, qint64 limit);
// Whether `path` is missing or a regular file (links followed), for files another library opens
// itself; anything else is refused and logged.
std::expected<void, QString> checkRegularOrMissing(const QString& path);
// Whether `path` is missing or a folder (links followed), for a folder we list or make files in;
// anything else is refused and logged.
std::expected<void, QString> checkFolderOrMissing(const QString& path);

} // namespace lumenfly::RegularFile
