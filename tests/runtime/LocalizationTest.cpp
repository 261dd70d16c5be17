#include "runtime/Localization.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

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

// The language in effect is process-wide; every test starts and ends with the default.
class Localization : public testing::Test {
protected:
    void TearDown() override { setLanguageCodeProvider({}); }

    void useLanguage(const char* code)
    {
        setLanguageCodeProvider([code = QString::fromUtf8(code)] { return code; });
    }
};

} // namespace

TEST_F(Localization, EveryTableIsBundledAndHasEveryEnglishKey)
{
    const auto english = bundledTable(QStringLiteral("en"));
    ASSERT_FALSE(english.isEmpty());
    for (const char* code : interfaceLanguages) {
        SCOPED_TRACE(code);
        const auto table = bundledTable(QString::fromUtf8(code));
        ASSERT_FALSE(table.isEmpty());
        useLanguage(code);
        for (const auto& key : english.keys()) {
            SCOPED_TRACE(key.toStdString());
            ASSERT_TRUE(table.contains(key));
            const auto text = table.value(key).toString();
            EXPECT_FALSE(text.isEmpty());
            // Read through the lookup, so a table the loader misses shows here too; texts with
            // placeholders are formatted by the lookup, so only plain ones compare as they stand.
            if (!text.contains(u'%')) {
                EXPECT_EQ(localizedString(key).toStdString(), text.toStdString());
            }
        }
    }
}

TEST_F(Localization, FallsBackToEnglishThenToTheKey)
{
    EXPECT_EQ(localizedString("menubar.quit"), QStringLiteral("Quit Lumenfly"));

    useLanguage("de");
    EXPECT_EQ(localizedString("menubar.quit"), QStringLiteral("Lumenfly beenden"));

    useLanguage("xx");
    EXPECT_EQ(localizedString("menubar.quit"), QStringLiteral("Quit Lumenfly"));

    useLanguage("de");
    EXPECT_EQ(localizedString("no.such.key"), QStringLiteral("no.such.key"));
    EXPECT_EQ(localizedString("panelTab.nothing %lld", 4), QStringLiteral("panelTab.nothing 4"));
}

TEST_F(Localization, FormatsArgumentsIntoPlaceholders)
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
        EXPECT_EQ(detail::localizedString(c.key, c.arguments), c.expected);
    }
}

TEST_F(Localization, TakesTheLanguageAtEveryCall)
{
    QString code = QStringLiteral("fr");
    setLanguageCodeProvider([&code] { return code; });
    EXPECT_EQ(localizedString("menubar.quit"), QStringLiteral("Quitter Lumenfly"));
    code = QStringLiteral("ja");
    EXPECT_EQ(localizedString("menubar.quit"), QStringLiteral("Lumenflyを終了"));
    EXPECT_EQ(currentLanguageCode(), QStringLiteral("ja"));

    setLanguageCodeProvider({});
    EXPECT_EQ(currentLanguageCode(), QStringLiteral("en"));
}
