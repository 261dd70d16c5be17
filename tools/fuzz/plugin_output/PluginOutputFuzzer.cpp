#include "plugins/PluginColor.h"
#include "plugins/PluginInterval.h"
#include "plugins/PluginOutput.h"

#include <QString>

#include <cstddef>
#include <cstdint>

// Plugin output is whatever a script prints: decode it as the runner does and parse it, and read
// each tile line's colour and the text as a file name, as the tiles do.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const lumenfly::PluginOutput output = lumenfly::PluginOutput::parse(text);
    for (const lumenfly::PluginItem& line : output.headerLines) {
        if (line.params.color)
            (void)lumenfly::parseColor(*line.params.color);
    }
    (void)lumenfly::PluginInterval::fromFileName(text);
    return 0;
}
