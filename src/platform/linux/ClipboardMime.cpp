/*
 * Converts clipboard content between pasteboard types and MIME formats, and expands it into X
 * selection targets. Reading takes two steps: pasteboardTypes lists what an offer holds, and
 * pasteboardData then fetches the bytes of one type. Writing goes through toMimeData, whose result
 * selectionTargets can spread over further target names. The functions share a constant table and
 * format names but keep no state, so a format added to one direction usually needs its counterpart
 * in the other.
 */
#include "platform/linux/ClipboardMime.h"

#include <QUrl>

#include <algorithm>
#include <array>

namespace lumenfly::ClipboardMime {

namespace {

// The type is held by reference, so the named constants must outlive the table.
struct Mapping {
    const QString& type;
    QLatin1StringView mime;
};

// Searched by MIME name when reading types and by type when fetching or writing data. Text and RTF
// have second spellings, which the functions handle outside the table.
const std::array<Mapping, 5> simpleMappings {{
    {PasteboardType::string, QLatin1StringView("text/plain")},
    {PasteboardType::rtf, QLatin1StringView("text/rtf")},
    {PasteboardType::png, QLatin1StringView("image/png")},
    {PasteboardType::tiff, QLatin1StringView("image/tiff")},
    {PasteboardType::jpeg, QLatin1StringView("image/jpeg")},
}};

constexpr QLatin1StringView utf8Text("text/plain;charset=utf-8");
constexpr QLatin1StringView otherRtf("application/rtf");
constexpr QLatin1StringView uriList("text/uri-list");
constexpr QLatin1StringView passwordManagerHint("x-kde-passwordManagerHint");

// Surrounding whitespace is ignored, so "secret" with a line break still counts. A missing hint
// gives empty data and so reads as not secret.
bool isSecret(const QMimeData& mime)
{
    return mime.data(passwordManagerHint).trimmed() == "secret";
}

// Keeps "not offered" (nothing) apart from "offered but empty" (an empty array).
std::optional<QByteArray> dataOf(const QMimeData& mime, QLatin1StringView format)
{
    if (!mime.hasFormat(format))
        return std::nullopt;
    return mime.data(format);
}

// Picks the first valid URL that is a file when `local` is true, or is not a file when it is
// false. In a list of one web URL and then one file URL, each call finds its own.
std::optional<QUrl> firstURL(const QMimeData& mime, bool local)
{
    if (!mime.hasFormat(uriList))
        return std::nullopt;
    for (const QUrl& url : mime.urls())
        if (url.isValid() && url.isLocalFile() == local)
            return url;
    return std::nullopt;
}

} // namespace

QStringList pasteboardTypes(const QMimeData& mime)
{
    QStringList types;
    // Several formats can lead to one type; it is listed once, at the place of its first format.
    const auto add = [&types](const QString& type) {
        if (!types.contains(type))
            types.append(type);
    };
    for (const QString& format : mime.formats()) {
        // The prefix test also takes in forms with a charset parameter: "text/plain" and
        // "text/plain;charset=utf-8" together give one string entry.
        if (format.startsWith(QLatin1StringView("text/plain"))) {
            add(PasteboardType::string);
        } else if (format == otherRtf) {
            add(PasteboardType::rtf);
        } else if (format == uriList) {
            // One URL list can stand for both types, or for neither when it holds no valid URL.
            if (firstURL(mime, true))
                add(PasteboardType::fileURL);
            if (firstURL(mime, false))
                add(PasteboardType::url);
        } else if (format == passwordManagerHint && isSecret(mime)) {
            // A hint with another value than "secret" falls through to the last branch and is
            // listed under its own MIME name.
            add(PasteboardType::concealed);
        } else {
            const auto mapping = std::ranges::find_if(simpleMappings, [&](const Mapping& m) { return m.mime == format; });
            add(mapping != simpleMappings.end() ? mapping->type : format);
        }
    }
    return types;
}

std::optional<QByteArray> pasteboardData(const QMimeData& mime, const QString& type)
{
    if (type == PasteboardType::string) {
        // The form that states its charset goes first, as its bytes are declared to be UTF-8.
        if (auto text = dataOf(mime, utf8Text))
            return text;
        return dataOf(mime, QLatin1StringView("text/plain"));
    }
    if (type == PasteboardType::rtf) {
        if (auto rtf = dataOf(mime, QLatin1StringView("text/rtf")))
            return rtf;
        return dataOf(mime, otherRtf);
    }
    if (type == PasteboardType::fileURL || type == PasteboardType::url) {
        const auto url = firstURL(mime, type == PasteboardType::fileURL);
        // Percent-encoded bytes, the form toMimeData parses back with fromEncoded.
        return url ? std::optional(url->toEncoded()) : std::nullopt;
    }
    if (type == PasteboardType::concealed)
        return isSecret(mime) ? dataOf(mime, passwordManagerHint) : std::nullopt;
    // String and RTF have returned above, so the table serves the image types here.
    const auto mapping = std::ranges::find_if(simpleMappings, [&](const Mapping& m) { return m.type == type; });
    if (mapping != simpleMappings.end())
        return dataOf(mime, mapping->mime);
    if (!mime.hasFormat(type))
        return std::nullopt;
    return mime.data(type);
}

std::unique_ptr<QMimeData> toMimeData(const std::vector<PasteboardItem>& items)
{
    auto mime = std::make_unique<QMimeData>();
    QList<QUrl> urls;
    for (const auto& item : items) {
        for (const auto& [type, data] : item.representations) {
            if (type == PasteboardType::fileURL || type == PasteboardType::url) {
                // Strict parsing makes a malformed URL invalid, and it is then left out instead of
                // being repaired.
                const QUrl url = QUrl::fromEncoded(data, QUrl::StrictMode);
                if (url.isValid())
                    urls.append(url);
                // Skips the storing below for an invalid URL too, so it does not end up as a
                // format of its own. Valid ones wait in the list because setUrls writes them
                // together.
                continue;
            }
            QString format = type;
            QByteArray bytes = data;
            if (type == PasteboardType::concealed) {
                format = passwordManagerHint;
                // The item's own bytes are replaced by the one word isSecret looks for, so the
                // mark reads back as concealed.
                bytes = "secret";
            } else if (type == PasteboardType::string) {
                // Must come before the table search, which would choose the form without a
                // charset.
                format = utf8Text;
            } else if (const auto mapping = std::ranges::find_if(simpleMappings, [&](const Mapping& m) { return m.type == type; });
                       mapping != simpleMappings.end()) {
                format = mapping->mime;
            }
            // This check is what lets the first item's data win over that of later items.
            if (!mime->hasFormat(format))
                mime->setData(format, bytes);
        }
    }
    // Plain "text/plain" too, for readers that know no charset parameter.
    if (mime->hasFormat(utf8Text) && !mime->hasFormat(QLatin1StringView("text/plain")))
        mime->setData(QStringLiteral("text/plain"), mime->data(utf8Text));
    if (!urls.isEmpty())
        mime->setUrls(urls);
    return mime;
}

std::vector<std::pair<QByteArray, QByteArray>> selectionTargets(const QMimeData& mime)
{
    std::vector<std::pair<QByteArray, QByteArray>> targets;
    const auto add = [&targets](QByteArray name, QByteArray data) {
        // A name already taken keeps its first data: readable text made from a URL list gives way
        // to a "text/plain" listed before it.
        if (std::ranges::none_of(targets, [&](const auto& target) { return target.first == name; }))
            targets.emplace_back(std::move(name), std::move(data));
    };
    for (const QString& format : mime.formats()) {
        const QByteArray data = mime.data(format);
        add(format.toLatin1(), data);
        if (format == QLatin1StringView("text/plain")) {
            add("UTF8_STRING", data);
            // The protocol's STRING is Latin-1.
            const QByteArray latin1 = QString::fromUtf8(data).toLatin1();
            // Characters outside Latin-1 do not survive this conversion; UTF8_STRING carries the
            // full text.
            add("STRING", latin1);
            add("TEXT", latin1);
        } else if (format == uriList) {
            // Mozilla's form: the first URL and a line break, in UTF-16.
            const QString first = QString::fromLatin1(data.split('\n').constFirst().trimmed()) + QLatin1Char('\n');
            add("text/x-moz-url", QByteArray(reinterpret_cast<const char*>(first.utf16()), first.size() * 2));
            // As text, readable: one URL a line.
            QString lines;
            for (const QUrl& url : mime.urls())
                lines += url.toString() + QLatin1Char('\n');
            add("text/plain", lines.toUtf8());
        }
    }
    return targets;
}

} // namespace lumenfly::ClipboardMime
