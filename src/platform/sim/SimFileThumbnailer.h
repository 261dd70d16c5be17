#pragma once

#include "platform/FileThumbnailer.h"

#include <QHash>

#include <vector>

namespace lumenfly {

// Thumbnails set by the test, one per file, answered at once on the caller's thread. A file
// without one fails as a file that does not exist would.
class SimFileThumbnailer final : public FileThumbnailer {
public:
    struct Request {
        QUrl file;
        SizeF size;
        double scale = 0;
        bool operator==(const Request&) const = default;
    };

    void thumbnail(const QUrl& file, SizeF size, double scale, Completion completion) override;

    void setImage(const QUrl& file, QImage image);
    void setError(const QUrl& file, QString description);
    const std::vector<Request>& requests() const { return received; }

private:
    QHash<QUrl, std::expected<QImage, QString>> answers;
    std::vector<Request> received;
};

} // namespace lumenfly
