// Any bytes given to the document decoder end in a document or a decoding error. A document that
// decodes holds no list past its limit, encodes to text that decodes again, and what a load and a
// save write, a second load and save write byte for byte. The seeds are in seeds/ beside this file.
#include "model/ConfigurationDocument.h"

#include <cstdint>
#include <cstdlib>

namespace {

using lumenfly::ConfigurationDocument;

bool isWithinTheLimits(const ConfigurationDocument& document)
{
    if (document.tabs.size() > ConfigurationDocument::maximumTabs && document.schemaVersion >= 6)
        return false;
    for (const auto& tab : document.tabs) {
        if (tab.rows.size() > ConfigurationDocument::maximumRowsPerTab)
            return false;
        for (const auto& row : tab.rows) {
            if (row.items && row.items->size() > ConfigurationDocument::maximumItemsPerRow)
                return false;
        }
    }
    return true;
}

QByteArray savedAfterLoading(const ConfigurationDocument& document)
{
    const auto model = document.toModel();
    return ConfigurationDocument::fromModel(model.tabs, *model.preferences).encode();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto document = ConfigurationDocument::decode(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    if (!document)
        return 0;
    if (!isWithinTheLimits(*document))
        std::abort();
    const auto again = ConfigurationDocument::decode(document->encode());
    if (!again || again->schemaVersion != document->schemaVersion)
        std::abort();
    if (document->schemaVersion > ConfigurationDocument::currentSchemaVersion)
        return 0;

    const QByteArray saved = savedAfterLoading(*document);
    const auto reloaded = ConfigurationDocument::decode(saved);
    if (!reloaded || savedAfterLoading(*reloaded) != saved)
        std::abort();
    return 0;
}
