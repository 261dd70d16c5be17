#include "platform/sim/SimPasteboard.h"

namespace lumenfly {

QStringList SimPasteboard::types() const
{
    QStringList result;
    for (const auto& item : contents)
        for (const auto& type : item.types())
            if (!result.contains(type))
                result.append(type);
    return result;
}

std::optional<QByteArray> SimPasteboard::data(const QString& type) const
{
    for (const auto& item : contents)
        if (auto found = item.data(type))
            return found;
    return std::nullopt;
}

std::optional<QString> SimPasteboard::string() const
{
    const auto bytes = data(PasteboardType::string);
    return bytes ? std::optional(QString::fromUtf8(*bytes)) : std::nullopt;
}

std::vector<QUrl> SimPasteboard::fileURLs() const
{
    std::vector<QUrl> result;
    for (const auto& item : contents) {
        const auto bytes = item.data(PasteboardType::fileURL);
        if (!bytes)
            continue;
        const QUrl url = QUrl::fromEncoded(*bytes, QUrl::StrictMode);
        if (url.isValid() && url.isLocalFile())
            result.push_back(url);
    }
    return result;
}

std::int64_t SimPasteboard::clearContents()
{
    contents.clear();
    ++count;
    if (tellsChanges)
        notifyChange();
    return count;
}

bool SimPasteboard::writeItems(const std::vector<PasteboardItem>& items)
{
    contents = items;
    ++count;
    if (tellsChanges)
        notifyChange();
    return true;
}

} // namespace lumenfly
