#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <expected>
#include <optional>

namespace lumenfly {

// Our own bookmark of a file: its path plus the device and inode it had, so a file renamed
// within its folder is still found. Bytes we did not write are opaque: they resolve to nothing
// and whoever holds them keeps them unchanged.
struct Bookmark {
    struct Resolved {
        QUrl url;
        // The file was found elsewhere than recorded (or the path now names another file):
        // a fresh bookmark should replace this one.
        bool isStale = false;
        bool operator==(const Resolved&) const = default;
    };
    enum class Failure {
        // Bytes we did not write.
        foreign,
        // The volume that held the file is not mounted now; the file may come back with it.
        volumeUnavailable,
        // Nothing there on a mounted volume.
        gone,
    };
};

// Nothing when there is nothing at the path.
std::optional<QByteArray> makeBookmark(const QString& path);
std::expected<Bookmark::Resolved, Bookmark::Failure> resolveBookmark(const QByteArray& bytes);

} // namespace lumenfly
