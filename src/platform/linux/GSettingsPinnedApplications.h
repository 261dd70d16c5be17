#pragma once

#include "platform/PinnedApplications.h"

namespace lumenfly {

// Reads the key through GSettings from the default schema source. A list of texts comes as an
// array of strings, a text, Boolean or number as itself, any other value as null.
class GSettingsPinnedApplications final : public PinnedApplications {
public:
    GSettingsPinnedApplications(QString schemaID = schema, QString keyName = key);

    std::optional<PValue> setting() const override;

private:
    QString schemaID;
    QString keyName;
};

} // namespace lumenfly
