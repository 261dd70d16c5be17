#pragma once

#include "platform/FileThumbnailer.h"

#include <QThreadPool>

namespace lumenfly {

// Thumbnails as the desktop's file managers share them: a current picture from the shared
// thumbnail cache, else the image file itself decoded at the size asked for (an image too large to
// hold is an error), else the icon of the file's type from the icon theme (no icon is an error).
// Files are read on worker threads; the icon is drawn on the main thread, where the icon theme
// lives. Destroying the thumbnailer waits for the files being read.
class LinuxFileThumbnailer final : public FileThumbnailer {
public:
    // `thumbnailsFolder`: the shared cache, $XDG_CACHE_HOME/thumbnails.
    explicit LinuxFileThumbnailer(QString thumbnailsFolder);
    ~LinuxFileThumbnailer() override;

    void thumbnail(const QUrl& file, SizeF size, double scale, Completion completion) override;

private:
    const QString thumbnailsFolder;
    QThreadPool pool;
};

} // namespace lumenfly
