#pragma once

#include "platform/SystemLocale.h"

namespace lumenfly {

class SimSystemLocale final : public SystemLocale {
public:
    QStringList preferredLanguages() const override { return languages; }
    void setPreferredLanguages(QStringList list) { languages = std::move(list); }

private:
    QStringList languages {QStringLiteral("en-US")};
};

} // namespace lumenfly
