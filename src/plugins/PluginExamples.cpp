/*
 * Puts the plugin texts built into the application into plugins folders and recognises unedited
 * copies of them by digest. Each text is read from the Qt resources on first use and then kept for
 * the life of the process, and the digests are derived from those kept texts. Installing and
 * upgrading both clear away the retired script first, then write only what is absent. A new
 * plugin's script comes from the same resources, with the user's name filled in.
 */
#include "plugins/PluginExamples.h"

#include "plugins/PluginTrust.h"
#include "runtime/AppLog.h"
#include "runtime/FileExistence.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <filesystem>

namespace lumenfly::PluginExamples {
namespace {

const QString legacyAboutFileName = QStringLiteral("about.1d.sh");
constexpr QFileDevice::Permissions readmePermissions
    = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
constexpr QFileDevice::Permissions scriptPermissions = readmePermissions | QFileDevice::ExeOwner
    | QFileDevice::ExeGroup | QFileDevice::ExeOther;

// A missing resource means a broken build, not a condition to recover from, so qFatal ends the
// process and callers get no failure to handle.
QString builtInText(const QString& name)
{
    QFile file(QStringLiteral(":/plugins/") + name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("built-in plugin text %s is missing", qPrintable(name));
    return QString::fromUtf8(file.readAll());
}

// Writes a file that does not exist yet and gives it `permissions`; the reason when that fails.
std::optional<QString> writeNewFile(const QString& path, const QString& body, QFileDevice::Permissions permissions,
    const AtomicFileWriter& writer)
{
    // The sense is inverted against the writer's: an empty optional means success, a string is the
    // reason for failure.
    if (const auto written = writer.write(path, body.toUtf8()); !written)
        return written.error();
    if (!QFile::setPermissions(path, permissions))
        return QStringLiteral("cannot set permissions");
    return std::nullopt;
}

void writeExample(const QString& folder, const Example& example, const char* failureFormat,
    const AtomicFileWriter& writer)
{
    const QString path = QDir(folder).filePath(example.fileName);
    // A user's edited copy has the same name, so the check must come before the write.
    if (mayExist(path))
        return;
    if (const auto failure = writeNewFile(path, example.body, scriptPermissions, writer))
        AppLog::providers().error(failureFormat, {path, *failure});
}

} // namespace

const std::vector<Example>& examples()
{
    static const std::vector<Example> all = [] {
        std::vector<Example> list;
        // upgradeExamples installs the front of this list, so the management script has to stay
        // first.
        for (const char* name : {"manage-plugins.1d.sh", "system.30s.sh", "disk.5m.sh", "git.5m.sh"})
            list.push_back({QString::fromUtf8(name), builtInText(QString::fromUtf8(name))});
        return list;
    }();
    return all;
}

const QString& readme()
{
    static const QString text = builtInText(QStringLiteral("README.md"));
    return text;
}

const QString& legacyAboutScript()
{
    static const QString text = builtInText(legacyAboutFileName);
    return text;
}

const QString& newPluginTemplate()
{
    static const QString text = builtInText(QStringLiteral("new-plugin.sh"));
    return text;
}

const QString& legacyAboutHash()
{
    static const QString digest = sha256Text(legacyAboutScript().toUtf8());
    return digest;
}

const QSet<QString>& trustedExampleHashes()
{
    static const QSet<QString> digests = [] {
        QSet<QString> set;
        // Hashes the same UTF-8 bytes that writeExample hands to the writer, so changing a
        // built-in text changes its digest too, and copies of the former text no longer match.
        for (const Example& example : examples())
            set.insert(sha256Text(example.body.toUtf8()));
        set.insert(legacyAboutHash());
        return set;
    }();
    return digests;
}

void installExamples(const QString& folder, const AtomicFileWriter& writer)
{
    std::error_code error;
    // Makes missing parents as well and is no error when the folder is already there. The
    // error_code overload reports a failure here instead of throwing.
    std::filesystem::create_directories(QFile::encodeName(folder).toStdString(), error);
    if (error) {
        AppLog::providers().error("не создать папку плагинов %{public}s: %{public}s",
            {folder, QString::fromLocal8Bit(error.message())});
        return;
    }
    removeLegacyAbout(folder);

    const QString readmePath = QDir(folder).filePath(QStringLiteral("README.md"));
    if (!mayExist(readmePath)) {
        if (const auto failure = writeNewFile(readmePath, readme(), readmePermissions, writer))
            AppLog::providers().error("не создать README плагинов %{public}s: %{public}s", {readmePath, *failure});
    }
    for (const Example& example : examples())
        writeExample(folder, example, "не создать плагин %{public}s: %{public}s", writer);
}

void upgradeExamples(const QString& folder, const AtomicFileWriter& writer)
{
    // An upgrade does not bring back a folder the user has removed.
    if (!QFileInfo(folder).isDir())
        return;
    removeLegacyAbout(folder);
    writeExample(folder, examples().front(), "не установить %{public}s при апгрейде: %{public}s", writer);
}

void removeLegacyAbout(const QString& folder)
{
    const QString path = QDir(folder).filePath(legacyAboutFileName);
    if (!QFileInfo::exists(path))
        return;
    // A file that cannot be read cannot be shown to be unedited, so it stays.
    const auto digest = fileDigestText(path);
    if (!digest)
        return;
    if (*digest != legacyAboutHash()) {
        AppLog::providers().info("legacy %{public}s правленый, оставляем", {legacyAboutFileName});
        return;
    }
    QFile file(path);
    if (file.remove())
        AppLog::providers().info("legacy %{public}s удалён при апгрейде до manage-plugins", {legacyAboutFileName});
    else
        AppLog::providers().error("не удалось убрать legacy %{public}s: %{public}s", {path, file.errorString()});
}

QString newPluginScript(const QString& name)
{
    // These characters could end or expand the double-quoted echo text, or, for the bar, start the
    // parameters of an output line.
    static const QRegularExpression unsafe(QStringLiteral("[\\\\\"$`|]"));
    static const QRegularExpression lineBreaks(QStringLiteral("[\\n\\x{000B}\\f\\r\\x{0085}\\x{2028}\\x{2029}]"));
    QString cleaned = name;
    cleaned.remove(unsafe);
    // Each line break becomes one space, so a CR LF pair leaves two: "Disk\r\nfree" turns into
    // "Disk  free". Trimming comes last, to drop spaces that breaks at the ends have left.
    cleaned = cleaned.split(lineBreaks).join(u' ').trimmed();
    if (cleaned.isEmpty())
        cleaned = QStringLiteral("My plugin");

    QString script = newPluginTemplate();
    // Both searched texts must stand in the template exactly as written here; replace changes
    // nothing when it finds no match, and the script would keep the placeholder.
    script.replace(QStringLiteral("<xbar.title>My plugin</xbar.title>"),
        QStringLiteral("<xbar.title>%1</xbar.title>").arg(cleaned));
    script.replace(QStringLiteral("echo \"My plugin\""), QStringLiteral("echo \"%1\"").arg(cleaned));
    return script;
}

} // namespace lumenfly::PluginExamples
