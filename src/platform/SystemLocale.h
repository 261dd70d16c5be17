#pragma once

#include <QStringList>

namespace lumenfly {

// The user's languages as the system orders them, as locale identifiers ("de-CH", "en-US").
class SystemLocale {
public:
    virtual ~SystemLocale() = default;

    virtual QStringList preferredLanguages() const = 0;
};

} // namespace lumenfly
