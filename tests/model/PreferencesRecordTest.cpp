/*
 * Checks how preferences pass between JSON text and the model. Reading goes through
 * ConfigurationDocument::decode and toModel, writing through fromModel and encode, and two helpers
 * wrap these paths with an empty tab list. The cases separate three outcomes: a missing or unknown
 * value gives its own field a default, a value out of range may be clamped, and a value of the
 * wrong JSON type puts the whole record back to defaults.
 */
#include "model/ConfigurationDocument.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace lumenfly;

namespace {

// The live preferences of a version-`version` document whose "preferences" object is `object`.
std::unique_ptr<Preferences> loadPreferences(const char* object, const char* version = "7")
{
    // An empty `version` leaves the key out altogether, while "4" gives "schemaVersion":4 before
    // the tabs. Both places are filled by one arg call, so a percent sign in `object` is not taken
    // for a placeholder.
    const auto json = QStringLiteral(R"({%1"tabs":[],"preferences":%2})")
                          .arg(*version ? QStringLiteral("\"schemaVersion\":%1,").arg(QString::fromUtf8(version)) : QString(),
                              QString::fromUtf8(object));
    // A failed decode marks the test as failed but returns fresh defaults, so callers can always
    // dereference the result.
    auto document = ConfigurationDocument::decode(json.toUtf8());
    EXPECT_TRUE(document) << json.toStdString();
    return document ? std::move(document->toModel().preferences) : std::make_unique<Preferences>();
}

QJsonObject writtenPreferences(const Preferences& preferences)
{
    // Parsing the encoded text again lets the tests look at keys as they are written, including
    // those left out.
    return QJsonDocument::fromJson(ConfigurationDocument::fromModel({}, preferences).encode()).object()["preferences"].toObject();
}

} // namespace

TEST(PreferencesRecordTest, PasteOnSelectDefaultsByVersionOnlyWithARecord)
{
    struct Case {
        const char* version;
        const char* preferences;
        bool pasteOnSelect;
    };
    // With a record that lacks the key, versions 5 and 7 give true, while 4 and a missing version
    // give false. A value in the record wins over the version. Without a usable record the version
    // plays no part, so even version 4 ends with true.
    const Case cases[] = {
        {"7", "{}", true},
        {"5", "{}", true},
        {"4", "{}", false},
        {"", "{}", false},
        {"4", R"({"pasteOnSelect":true})", true},
        // No record at all, or one that fails: every default.
        {"4", "null", true},
        {"4", R"({"launchAtLogin":"yes"})", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.version) + " " + c.preferences);
        EXPECT_EQ(loadPreferences(c.preferences, c.version)->pasteOnSelect.get(), c.pasteOnSelect);
    }
}

TEST(PreferencesRecordTest, WithoutAnExclusionListThePasswordManagersStayExcluded)
{
    struct Case {
        const char* preferences;
        std::vector<QString> excluded;
    };
    const Case cases[] = {
        {R"({"typeToSearch":true})", Preferences::defaultClipboardExcludeBundleIDs()},
        {"null", Preferences::defaultClipboardExcludeBundleIDs()},
        // Only a list the file holds replaces them, an empty one too.
        {R"({"clipboardExcludeBundleIDs":[]})", {}},
        {R"({"clipboardExcludeBundleIDs":["org.example.vault"]})", {QStringLiteral("org.example.vault")}},
    };
    // The first two cases compare the result with this same function, so they would also hold if
    // it returned nothing. The fixed count rules that out.
    ASSERT_EQ(Preferences::defaultClipboardExcludeBundleIDs().size(), 16u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.preferences);
        EXPECT_EQ(loadPreferences(c.preferences)->clipboardExcludeBundleIDs.get(), c.excluded);
    }
}

TEST(PreferencesRecordTest, ReadingValues)
{
    struct DimCase {
        const char* json;
        double dim;
    };
    // The value is clamped to the range 0 to 0.8: 1.5 becomes 0.8, -0.2 becomes 0, and 0.35 stays
    // as it is.
    for (const auto& c : {DimCase {"1.5", 0.8}, DimCase {"-0.2", 0}, DimCase {"0.35", 0.35}, DimCase {"-0.0", 0}, DimCase {"1", 0.8}}) {
        SCOPED_TRACE(c.json);
        const double dim = loadPreferences(QStringLiteral(R"({"backgroundDim":%1})").arg(QString::fromUtf8(c.json)).toUtf8())->backgroundDim.get();
        EXPECT_EQ(dim, c.dim);
        // Negative zero compares equal to zero, so the check above cannot tell them apart and the
        // sign needs its own.
        EXPECT_FALSE(std::signbit(dim));
    }

    // The unknown "video" is dropped without voiding the list, and the repeated "image" collapses
    // in the set. An empty list stays empty instead of turning into the default kinds.
    const auto kinds = loadPreferences(R"({"clipboardEnabledKinds":["image","video","image"]})");
    EXPECT_EQ(kinds->clipboardEnabledKinds.get(), std::set {ClipboardEntryKind::image});
    EXPECT_TRUE(loadPreferences(R"({"clipboardEnabledKinds":[]})")->clipboardEnabledKinds.get().empty());

    // Unknown enum texts such as "huge", or "TopLeft" with the wrong case, fall back for their own
    // field only, and the valid values beside them are kept. A number written 7.0 counts as the
    // integer 7, and null reads like a missing key.
    const auto mixed = loadPreferences(R"({"panelSize":"huge","panelStyle":"floating","hotCorner":"TopLeft","appearance":"light",
        "tabsPlacement":"right","monitorMode":"primary","clipboardLimit":7.0,"allowedPluginHashes":["b","a","b"],
        "activeTabID":"0a000000-0000-4000-8000-00000000000a","overlayFractionX":0.25,"specificScreenID":null})");
    EXPECT_EQ(mixed->panelSize.get(), Preferences::PanelSize::medium);
    EXPECT_EQ(mixed->panelStyle.get(), Preferences::PanelStyle::floating);
    EXPECT_EQ(mixed->hotCorner.get(), HotCorner::off);
    EXPECT_EQ(mixed->appearance.get(), Appearance::light);
    EXPECT_EQ(mixed->tabsPlacement.get(), Preferences::TabsPlacement::right);
    EXPECT_EQ(mixed->monitorMode.get(), Preferences::MonitorMode::primary);
    EXPECT_EQ(mixed->clipboardLimit.get(), 7);
    EXPECT_EQ(mixed->allowedPluginHashes.get(), (std::set<QString> {QStringLiteral("a"), QStringLiteral("b")}));
    // UUIDs are compared by value, so lower case in the file matches upper case here.
    EXPECT_EQ(mixed->activeTabID.get(), QUuid::fromString(QStringLiteral("0A000000-0000-4000-8000-00000000000A")));
    EXPECT_EQ(mixed->overlayFractionX.get(), 0.25);
    EXPECT_EQ(mixed->overlayFractionY.get(), std::nullopt);
    EXPECT_EQ(mixed->specificScreenID.get(), std::nullopt);
}

TEST(PreferencesRecordTest, OneWronglyTypedValueVoidsTheWholeRecord)
{
    // Each record pairs one bad value with a valid typeToSearch of true. If only the bad value
    // were dropped, typeToSearch would stay true. Its default of false shows that the whole record
    // was given up, though the document around it still decodes.
    const char* cases[] = {
        R"({"launchAtLogin":"true","typeToSearch":true})",
        R"({"clipboardLimit":7.5,"typeToSearch":true})",
        R"({"activeTabID":"not-a-uuid","typeToSearch":true})",
        R"({"clipboardExcludeBundleIDs":["a",1],"typeToSearch":true})",
        R"({"backgroundDim":"0.5","typeToSearch":true})",
        R"({"showTabIcons":1,"typeToSearch":true})",
    };
    for (const char* json : cases) {
        SCOPED_TRACE(json);
        const auto preferences = loadPreferences(json);
        EXPECT_FALSE(preferences->typeToSearch.get());
        EXPECT_TRUE(preferences->pasteOnSelect.get());
    }
}

TEST(PreferencesRecordTest, ANegativeClipboardLimitIsKeptAsTheFileHoldsIt)
{
    // Unlike backgroundDim, the limit is not clamped: 0 and -5 must survive both reading and
    // writing.
    for (const std::int64_t limit : {0, -5}) {
        const auto preferences = loadPreferences(QStringLiteral(R"({"clipboardLimit":%1})").arg(limit).toUtf8());
        EXPECT_EQ(preferences->clipboardLimit.get(), limit);
        EXPECT_EQ(writtenPreferences(*preferences)["clipboardLimit"].toInteger(), limit);
    }
}

TEST(PreferencesRecordTest, WritingTheDefaults)
{
    const Preferences defaults;
    const QJsonObject written = writtenPreferences(defaults);
    // Fields that hold nothing by default are not among these keys. They must be missing rather
    // than null, since contains is also true for a key holding null.
    EXPECT_EQ(written.size(), 18);
    for (const char* absent : {"specificScreenID", "overlayFractionX", "overlayFractionY", "activeTabID", "allowedPluginHashes", "userCreatedPluginPaths"})
        EXPECT_FALSE(written.contains(QString::fromUtf8(absent))) << absent;
    // The kinds are expected in alphabetical order of their text.
    EXPECT_EQ(written["clipboardEnabledKinds"].toVariant().toStringList(), (QStringList {"files", "image", "rtf", "text"}));
    EXPECT_EQ(written["appearance"].toString(), QStringLiteral("auto"));
    EXPECT_EQ(written["panelSize"].toString(), QStringLiteral("medium"));

    Preferences none;
    none.clipboardEnabledKinds = std::set<ClipboardEntryKind> {};
    EXPECT_TRUE(writtenPreferences(none)["clipboardEnabledKinds"].toArray().isEmpty());
    // A missing hash list reads back as an empty set, so leaving the key out when writing loses
    // nothing.
    EXPECT_TRUE(loadPreferences("{}")->allowedPluginHashes.get().empty());
}

TEST(PreferencesRecordTest, SetsAreWrittenSortedSoEqualPreferencesGiveEqualText)
{
    Preferences first, second;
    first.allowedPluginHashes = {QStringLiteral("ff"), QStringLiteral("0a"), QStringLiteral("7c")};
    std::set<QString> other;
    for (const char* hash : {"7c", "ff", "0a"})
        other.insert(QString::fromUtf8(hash));
    second.allowedPluginHashes = other;
    // These are all four kinds, which `first` holds by default, so the two objects are equal in
    // every field.
    second.clipboardEnabledKinds = {ClipboardEntryKind::files, ClipboardEntryKind::text, ClipboardEntryKind::rtf, ClipboardEntryKind::image};
    // The encoded bytes are compared, so a difference in order or spacing would fail too.
    EXPECT_EQ(ConfigurationDocument::fromModel({}, first).encode(), ConfigurationDocument::fromModel({}, second).encode());
    EXPECT_EQ(writtenPreferences(first)["allowedPluginHashes"].toVariant().toStringList(), (QStringList {"0a", "7c", "ff"}));
}

TEST(PreferencesRecordTest, AValueThatNoJsonNumberCanHoldReadsBackAsTheDefault)
{
    Preferences preferences;
    // JSON has no form for NaN or infinity, and Qt writes such numbers as null, which the reader
    // treats as a missing value.
    preferences.backgroundDim = NAN;
    preferences.overlayFractionX = INFINITY;
    preferences.overlayFractionY = 0.5;
    const auto document = ConfigurationDocument::decode(ConfigurationDocument::fromModel({}, preferences).encode());
    ASSERT_TRUE(document);
    const auto loaded = document->toModel().preferences;
    EXPECT_EQ(loaded->backgroundDim.get(), 0.0);
    EXPECT_EQ(loaded->overlayFractionX.get(), std::nullopt);
    // The valid 0.5 must survive next to them, which shows that the record was not voided as it is
    // for a wrongly typed value.
    EXPECT_EQ(loaded->overlayFractionY.get(), 0.5);
}
