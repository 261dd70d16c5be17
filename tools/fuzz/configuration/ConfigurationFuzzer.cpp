// Any bytes given to the document decoder end in a document or a decoding error. A document that
// decodes encodes to text that decodes again, and what a load and a save write, a second load
// and save write byte for byte.
#include "model/ConfigurationDocument.h"

#include <cstdint>
#include <cstdlib>

namespace {

using lumenfly::ConfigurationDocument;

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
