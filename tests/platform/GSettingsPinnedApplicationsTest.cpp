#include "platform/linux/GSettingsPinnedApplications.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

using namespace lumenfly;

namespace {

const char* const schemas = R"(<schemalist>
  <schema id="org.gnome.shell" path="/org/gnome/shell/">
    <key name="favorite-apps" type="as">
      <default>['org.gnome.Nautilus.desktop', 'firefox-esr.desktop']</default>
    </key>
  </schema>
  <schema id="org.example.wrong" path="/org/example/wrong/">
    <key name="favorite-apps" type="s">
      <default>'org.gnome.Nautilus.desktop'</default>
    </key>
  </schema>
</schemalist>
)";

// GIO reads both once per process, at its first use of settings.
class SettingsEnvironment {
public:
    explicit SettingsEnvironment(const QString& schemaFolder)
    {
        qputenv("GSETTINGS_SCHEMA_DIR", QFile::encodeName(schemaFolder));
        qputenv("GSETTINGS_BACKEND", "memory");
    }
    ~SettingsEnvironment()
    {
        qunsetenv("GSETTINGS_SCHEMA_DIR");
        qunsetenv("GSETTINGS_BACKEND");
    }
};

TEST(GSettingsPinnedApplicationsTest, ReadsTheKeyOfAnInstalledSchema)
{
    const QString compiler = QStandardPaths::findExecutable(QStringLiteral("glib-compile-schemas"));
    if (compiler.isEmpty())
        GTEST_SKIP() << "glib-compile-schemas is not installed";
    QTemporaryDir folder;
    QFile source(QDir(folder.path()).filePath(QStringLiteral("lumenfly-test.gschema.xml")));
    ASSERT_TRUE(source.open(QIODevice::WriteOnly));
    source.write(schemas);
    source.close();
    ASSERT_EQ(QProcess::execute(compiler, {folder.path()}), 0);
    const SettingsEnvironment environment(folder.path());

    struct SettingCase {
        const char* name;
        QString schema;
        QString key;
        std::optional<PValue> expected;
    };
    const SettingCase cases[] = {
        {"favourites", PinnedApplications::schema, PinnedApplications::key,
            PValue::Array {"org.gnome.Nautilus.desktop", "firefox-esr.desktop"}},
        {"a text in its place", QStringLiteral("org.example.wrong"), PinnedApplications::key, PValue()},
        {"no such schema", QStringLiteral("org.example.missing"), PinnedApplications::key, std::nullopt},
        {"no such key", PinnedApplications::schema, QStringLiteral("no-such-key"), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GSettingsPinnedApplications(c.schema, c.key).setting(), c.expected);
    }
    EXPECT_EQ(GSettingsPinnedApplications().desktopFileIds(),
        (QStringList {QStringLiteral("org.gnome.Nautilus.desktop"), QStringLiteral("firefox-esr.desktop")}));
}

} // namespace
