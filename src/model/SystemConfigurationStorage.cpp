#include "model/SystemConfigurationStorage.h"

#include "model/ConfigurationDocument.h"
#include "runtime/FileExistence.h"
#include "runtime/PrivateFiles.h"
#include "runtime/RegularFile.h"

#include <QDir>
#include <QFileInfo>

namespace lumenfly {
namespace {

// Far more than any configuration we write. A larger file is unreadable, and is read no further
// than this.
constexpr qint64 maximumFileSize = 32 * 1024 * 1024;

std::expected<QByteArray, QString> readWholeFile(const QString& path)
{
    // A FIFO in its place would hold the start for ever, after the single-instance socket is
    // claimed: every later start would wait on it too.
    return RegularFile::read(path, maximumFileSize);
}

} // namespace

QString SystemConfigurationStorage::applicationSupportDirectory(const Paths& paths)
{
    return paths.applicationSupportFolder();
}

SystemConfigurationStorage::SystemConfigurationStorage(const Paths& paths)
    : SystemConfigurationStorage(QDir(applicationSupportDirectory(paths)).filePath(QStringLiteral("configuration.json")))
{
}

SystemConfigurationStorage::SystemConfigurationStorage(QString fileURL, AtomicFileWriter writer, FileReader reader)
    : mainFile(std::move(fileURL)), writer(std::move(writer)), reader(reader ? std::move(reader) : FileReader(readWholeFile))
{
}

std::optional<ConfigurationLoadResult> SystemConfigurationStorage::decodeCandidate(const QString& path) const
{
    const auto contents = reader(path);
    if (!contents)
        return std::nullopt;
    auto document = ConfigurationDocument::decode(*contents);
    if (!document)
        return std::nullopt;
    if (document->schemaVersion > ConfigurationDocument::currentSchemaVersion)
        return ConfigurationLoadResult {ConfigurationLoadResult::FutureSchema {document->schemaVersion}};
    auto model = document->toModel();
    return ConfigurationLoadResult {
        ConfigurationLoadResult::Loaded {std::move(model.tabs), std::move(model.preferences), model.hasDroppedTabsOrRows}};
}

ConfigurationLoadResult SystemConfigurationStorage::load()
{
    // Saves cut short by a crash or a kill leave their temporary files; nothing else would
    // ever remove them.
    AtomicFileWriter::removeLeftoverTemporaries(mainFile);
    AtomicFileWriter::removeLeftoverTemporaries(backupURL());
    const bool mainExists = mayExist(mainFile);
    if (mainExists) {
        if (auto result = decodeCandidate(mainFile))
            return std::move(*result);
    }
    if (mayExist(backupURL())) {
        if (auto result = decodeCandidate(backupURL()))
            return std::move(*result);
        return {ConfigurationLoadResult::Unreadable {}};
    }
    if (mainExists)
        return {ConfigurationLoadResult::Unreadable {}};
    return {ConfigurationLoadResult::Missing {}};
}

std::expected<void, QString> SystemConfigurationStorage::save(const std::vector<std::shared_ptr<PanelTab>>& tabs, const Preferences& preferences)
{
    const QByteArray contents = ConfigurationDocument::fromModel(tabs, preferences).encode();
    const QString folder = QFileInfo(mainFile).absolutePath();
    if (!QFileInfo(folder).isDir()) {
        if (auto made = PrivateFiles::makeFolder(folder); !made)
            return std::unexpected(QStringLiteral("cannot create the folder %1").arg(folder));
    }
    if (auto written = writer.write(mainFile, contents); !written)
        return written;
    return writer.write(backupURL(), contents);
}

} // namespace lumenfly
