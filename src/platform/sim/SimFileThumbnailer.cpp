#include "platform/sim/SimFileThumbnailer.h"

namespace lumenfly {

void SimFileThumbnailer::thumbnail(const QUrl& file, SizeF size, double scale, Completion completion)
{
    received.push_back({file, size, scale});
    const auto answer = answers.constFind(file);
    if (answer == answers.constEnd()) {
        completion(std::unexpected(QStringLiteral("The file \"%1\" does not exist.").arg(file.fileName())));
        return;
    }
    completion(*answer);
}

void SimFileThumbnailer::setImage(const QUrl& file, QImage image)
{
    answers.insert(file, std::move(image));
}

void SimFileThumbnailer::setError(const QUrl& file, QString description)
{
    answers.insert(file, std::unexpected(std::move(description)));
}

} // namespace lumenfly
