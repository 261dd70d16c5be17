#include "platform/Pasteboard.h"

namespace lumenfly {

PasteboardItem PasteboardItem::withData(const QString& type, QByteArray data)
{
    PasteboardItem item;
    item.representations.emplace_back(type, std::move(data));
    return item;
}

PasteboardItem PasteboardItem::withString(const QString& text)
{
    return withData(PasteboardType::string, text.toUtf8());
}

PasteboardItem PasteboardItem::withFileURL(const QUrl& url)
{
    return withData(PasteboardType::fileURL, url.toEncoded());
}

QStringList PasteboardItem::types() const
{
    QStringList result;
    for (const auto& [type, data] : representations)
        result.append(type);
    return result;
}

std::optional<QByteArray> PasteboardItem::data(const QString& type) const
{
    for (const auto& [candidate, data] : representations)
        if (candidate == type)
            return data;
    return std::nullopt;
}

void PasteboardItem::setData(const QString& type, QByteArray data)
{
    for (auto& [candidate, existing] : representations) {
        if (candidate == type) {
            existing = std::move(data);
            return;
        }
    }
    representations.emplace_back(type, std::move(data));
}

} // namespace lumenfly
