#pragma once

#include "platform/SystemLocale.h"

namespace lumenfly {

// The languages of the desktop session (LANGUAGE, LC_MESSAGES, LANG), as Qt reads them.
class LinuxSystemLocale final : public SystemLocale {
public:
    QStringList preferredLanguages() const override;

    // Qt lists, after each language the user chose, its forms with likely script and region
    // added or removed ("de-CH", "de-Latn-CH", "de"); the user chose only the first. Keeps one
    // entry per language unless the user named several regions of it, drops the C locale, and
    // falls back to "en-US" when nothing is left.
    static QStringList preferredLanguages(const QStringList& uiLanguages);
};

} // namespace lumenfly
