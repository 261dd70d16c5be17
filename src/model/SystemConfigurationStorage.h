#pragma once

#include "model/ConfigurationStorage.h"
#include "runtime/AtomicFileWriter.h"
#include "runtime/Paths.h"

#include <QByteArray>
#include <QString>

#include <expected>
#include <functional>

namespace lumenfly {

// configuration.json and its byte-identical backup configuration.json.bak beside it. Saving
// writes both atomically, main file first; loading falls back to the backup whenever the main
// file is absent or cannot be read or decoded. Files that fail are never repaired or removed.
class SystemConfigurationStorage final : public ConfigurationStorage {
public:
    // Reads one whole file. Tests stand in for a file that exists but cannot be read.
    using FileReader = std::function<std::expected<QByteArray, QString>(const QString& path)>;

    // "Lumenfly 7" in the data folder; not created here.
    static QString applicationSupportDirectory(const Paths& paths);

    // configuration.json in the application support directory.
    explicit SystemConfigurationStorage(const Paths& paths);
    explicit SystemConfigurationStorage(QString fileURL, AtomicFileWriter writer = {}, FileReader reader = {});

    const QString& fileURL() const { return mainFile; }
    QString backupURL() const { return mainFile + QStringLiteral(".bak"); }

    ConfigurationLoadResult load() override;
    std::expected<void, QString> save(const std::vector<std::shared_ptr<PanelTab>>& tabs, const Preferences& preferences) override;

private:
    // Nothing when the file cannot be read or decoded.
    std::optional<ConfigurationLoadResult> decodeCandidate(const QString& path) const;

    QString mainFile;
    AtomicFileWriter writer;
    FileReader reader;
};

} // namespace lumenfly
