#include "runtime/Localization.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace lumenfly;

namespace {

const char* const interfaceLanguages[] = {"en", "de", "es", "fr", "it", "nl", "pl", "pt-BR", "uk", "ja"};

QJsonObject bundledTable(const QString& code)
{
    QFile file(QStringLiteral(":/strings/%1.json").arg(code));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// Each argument a text reads, as "position:conversion", so a translation that reorders its
// arguments with "%2$@" still matches, but one that drops or retypes an argument does not.
std::vector<std::string> argumentsRead(const QString& text)
{
    static const QRegularExpression conversion(QStringLiteral(R"(%(?:%|(?:(\d+)\$)?(lld|ld|d|@)))"));
    std::vector<std::string> result;
    int nextPosition = 1;
    for (auto match = conversion.globalMatch(text); match.hasNext();) {
        const auto found = match.next();
        if (found.captured(2).isEmpty())
            continue;
        const int position = found.hasCaptured(1) ? found.captured(1).toInt() : nextPosition++;
        result.push_back(std::to_string(position) + ':' + found.captured(2).toStdString());
    }
    std::ranges::sort(result);
    return result;
}

lumenfly::Localization in(const char* code)
{
    return lumenfly::Localization([code = QString::fromUtf8(code)] { return code; });
}

} // namespace

TEST(Localization, EveryTableIsBundledAndHasEveryEnglishKey)
{
    const auto english = bundledTable(QStringLiteral("en"));
    ASSERT_FALSE(english.isEmpty());
    for (const char* code : interfaceLanguages) {
        SCOPED_TRACE(code);
        const auto table = bundledTable(QString::fromUtf8(code));
        ASSERT_FALSE(table.isEmpty());
        const auto localization = in(code);
        for (const auto& key : english.keys()) {
            SCOPED_TRACE(key.toStdString());
            ASSERT_TRUE(table.contains(key));
            const auto text = table.value(key).toString();
            EXPECT_FALSE(text.isEmpty());
            EXPECT_EQ(argumentsRead(text), argumentsRead(english.value(key).toString()));
            // Read through the lookup, so a table the loader misses shows here too; texts with
            // placeholders are formatted by the lookup, so only plain ones compare as they stand.
            if (!text.contains(u'%')) {
                EXPECT_EQ(localization.localizedString(key).toStdString(), text.toStdString());
            }
        }
    }
}

// One word per thing in each language, across menus, rows, tiles and settings: a table that
// spells a thing two ways reads as two things. Each line names the spelling a table keeps and
// the ones it must not use for the same thing.
TEST(Localization, EachLanguageNamesEachThingOneWay)
{
    struct Term {
        const char* code;
        const char* kept;
        std::vector<const char*> refused;
    };
    const Term terms[] = {
        {"en", "Plugin", {"Plug-in", "plug-in"}},
        {"de", "Plug-in", {"Plugin", "plugin"}},
        {"es", "plugin", {"Plug-in", "plug-in", "complemento"}},
        {"fr", "plug-in", {"Plugin", "plugin"}},
        {"it", "plugin", {"Plug-in", "plug-in"}},
        {"nl", "plug-in", {"Plugin", "plugin"}},
        {"pt-BR", "plug-in", {"Plugin", "plugin"}},
        {"pl", "wtyczk", {"Plugin", "plugin", "Plug-in", "plug-in"}},
        {"uk", "плагін", {"Plugin", "plugin", "Plug-in", "plug-in", "розширенн", "модул"}},
        {"ja", "プラグイン", {"Plugin", "plugin", "Plug-in", "plug-in"}},
        {"ja", "ウインドウ", {"ウィンドウ"}},
        {"ja", "アプリケーション", {"アプリ\"", "アプリ。", "アプリを"}},
        {"de", "Einstellungen", {"Optionen", "Präferenzen"}},
        {"es", "Ajustes", {"Preferencias"}},
        {"pt-BR", "Ajustes", {"Preferências"}},
    };
    for (const Term& term : terms) {
        SCOPED_TRACE(std::string(term.code) + " " + term.kept);
        const QJsonObject table = bundledTable(QString::fromUtf8(term.code));
        ASSERT_FALSE(table.isEmpty());
        bool isUsed = false;
        for (auto entry = table.begin(); entry != table.end(); ++entry) {
            const QString text = entry.value().toString();
            isUsed = isUsed || text.contains(QString::fromUtf8(term.kept), Qt::CaseInsensitive);
            // Within the text as the table stores it, quotes closing it included.
            const QString stored = text + u'"';
            for (const char* refused : term.refused)
                EXPECT_FALSE(stored.contains(QString::fromUtf8(refused))) << entry.key().toStdString() << ": " << text.toStdString();
        }
        EXPECT_TRUE(isUsed);
    }
}

TEST(Localization, FallsBackToEnglishThenToTheKey)
{
    EXPECT_EQ(lumenfly::Localization().localizedString("menubar.quit"), QStringLiteral("Quit Lumenfly"));
    EXPECT_EQ(in("de").localizedString("menubar.quit"), QStringLiteral("Lumenfly beenden"));
    EXPECT_EQ(in("xx").localizedString("menubar.quit"), QStringLiteral("Quit Lumenfly"));
    EXPECT_EQ(in("").localizedString("menubar.quit"), QStringLiteral("Quit Lumenfly"));
    EXPECT_EQ(in("de").localizedString("no.such.key"), QStringLiteral("no.such.key"));
    EXPECT_EQ(in("de").localizedString("panelTab.nothing %lld", 4), QStringLiteral("panelTab.nothing 4"));
}

TEST(Localization, FormatsArgumentsIntoPlaceholders)
{
    // Keys in no table come back as themselves, formatted: the same path a translation takes.
    struct FormatCase {
        QString key;
        std::vector<LocalizedArgument> arguments;
        QString expected;
    };
    const FormatCase cases[] = {
        {"tab %lld of %ld", {3, 12L}, "tab 3 of 12"},
        {"%d files", {-7}, "-7 files"},
        {"big %lld", {9'000'000'000LL}, "big 9000000000"},
        {"open %@", {QStringLiteral("Notes")}, "open Notes"},
        {"%@ in %@", {"a.txt", "Desktop"}, "a.txt in Desktop"},
        {"%2$@ before %1$@", {"first", "second"}, "second before first"},
        {"%1$lld and again %1$lld", {5}, "5 and again 5"},
        {"100%% of %d%%", {50}, "100% of 50%"},
        {"%@ and %@", {"only"}, "only and "},
        {"%3$@!", {"a"}, "!"},
        {"%0$@!", {"a"}, "!"},
        {"no placeholder", {"unused"}, "no placeholder"},
        {"%s %x 5% %", {"a"}, "%s %x 5% %"},
        {"Fortschritt: %lld %%", {}, "Fortschritt:  %"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key.toStdString());
        EXPECT_EQ(detail::localizedString(QStringLiteral("en"), c.key, c.arguments), c.expected);
    }
}

TEST(Localization, TakesTheLanguageAtEveryCall)
{
    QString code = QStringLiteral("fr");
    const lumenfly::Localization localization([&code] { return code; });
    EXPECT_EQ(localization.localizedString("menubar.quit"), QStringLiteral("Quitter Lumenfly"));
    code = QStringLiteral("ja");
    EXPECT_EQ(localization.localizedString("menubar.quit"), QStringLiteral("Lumenflyを終了"));
    EXPECT_EQ(localization.languageCode(), QStringLiteral("ja"));

    EXPECT_EQ(lumenfly::Localization().languageCode(), QStringLiteral("en"));
}
