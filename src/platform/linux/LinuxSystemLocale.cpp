/*
 * Turns Qt's list of interface languages into a shorter one in the same order, by parsing each
 * identifier into language and region and comparing it with the entries kept so far.
 */
#include "platform/linux/LinuxSystemLocale.h"

#include <QLocale>

#include <algorithm>
#include <vector>

namespace lumenfly {

namespace {

struct LanguageTag {
    QString language;
    QString region;
};

// The first part is the language; the region is the first later part of two letters or three
// digits, so "zh_Hans_CN" gives "zh" and "CN", the four-letter script being passed over.
LanguageTag parse(const QString& identifier)
{
    const QStringList parts = QString(identifier).replace(u'_', u'-').split(u'-', Qt::SkipEmptyParts);
    LanguageTag tag;
    if (parts.isEmpty())
        return tag;
    tag.language = parts.front().toLower();
    for (qsizetype index = 1; index < parts.size(); ++index) {
        const QString& part = parts[index];
        const bool isRegion = (part.size() == 2 && part[0].isLetter() && part[1].isLetter())
            || (part.size() == 3 && part[0].isDigit() && part[1].isDigit() && part[2].isDigit());
        if (isRegion) {
            tag.region = part.toUpper();
            break;
        }
    }
    return tag;
}

} // namespace

QStringList LinuxSystemLocale::preferredLanguages() const
{
    return preferredLanguages(QLocale::system().uiLanguages());
}

QStringList LinuxSystemLocale::preferredLanguages(const QStringList& uiLanguages)
{
    QStringList result;
    std::vector<LanguageTag> kept;
    for (const QString& identifier : uiLanguages) {
        const LanguageTag tag = parse(identifier);
        if (tag.language.isEmpty() || tag.language == u"c" || tag.language == u"posix")
            continue;
        // An entry without a region matches any region of its language: "en-US", "en-GB", "en"
        // keeps the first two, while "en", "en-GB" keeps only "en".
        const bool isAnotherFormOfKept = std::ranges::any_of(kept, [&](const LanguageTag& earlier) {
            return earlier.language == tag.language
                && (earlier.region.isEmpty() || tag.region.isEmpty() || earlier.region == tag.region);
        });
        if (isAnotherFormOfKept)
            continue;
        kept.push_back(tag);
        result.append(identifier);
    }
    if (result.isEmpty())
        result.append(QStringLiteral("en-US"));
    return result;
}

} // namespace lumenfly
