#include "services/BundleIdentifier.h"

#include "model/PropertyListParser.h"
#include "runtime/RegularFile.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <plist/plist.h>

#include <cstdlib>

namespace lumenfly {

namespace {

std::optional<QByteArray> readFile(const QString& path)
{
    auto file = RegularFile::open(path);
    if (!file)
        return std::nullopt;
    return (*file)->readAll();
}

} // namespace

std::optional<QString> bundleIdentifier(const QString& bundlePath)
{
    const QDir bundle(bundlePath);
    auto data = readFile(bundle.filePath(QStringLiteral("Contents/Info.plist")));
    if (!data)
        data = readFile(bundle.filePath(QStringLiteral("WrappedBundle/Info.plist")));
    if (!data || data->isEmpty())
        return std::nullopt;
    // Any folder may hold a bundle, so its information file is outside input like any other.
    const auto parsed = PropertyListParser::parse(*data);
    const plist_t root = parsed.get();
    if (!root)
        return std::nullopt;
    std::optional<QString> identifier;
    if (plist_get_node_type(root) == PLIST_DICT) {
        const plist_t value = plist_dict_get_item(root, "CFBundleIdentifier");
        if (value && plist_get_node_type(value) == PLIST_STRING) {
            char* text = nullptr;
            plist_get_string_val(value, &text);
            if (text && *text)
                identifier = QString::fromUtf8(text);
            std::free(text);
        }
    }
    return identifier;
}

} // namespace lumenfly
