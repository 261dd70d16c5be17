#pragma once

#include "model/ImportSource.h"
#include "runtime/Paths.h"

#include <QByteArray>
#include <QString>

#include <expected>
#include <map>

namespace lumenfly {

// The previous major version's saved state: a property list, binary or XML, whose rows name
// the classes of that version's providers and whose custom items name file paths.
class Lumenfly5ImportSource final : public ImportSource {
public:
    static const std::map<QString, TabRowType>& rowTypeByProviderClass();
    static const std::map<QString, CustomItemData::Kind>& itemKindByClass();

    // In ~/Library/Preferences: the state file with ".plist", else without an extension when only
    // that one exists, else the first (which then does not exist).
    static QString defaultFileURL(const Paths& paths);
    // fileNotFound when nothing is there; any other read error is `failed` with its description.
    static std::expected<Lumenfly5ImportSource, ImportError> read(const QString& fileURL);

    explicit Lumenfly5ImportSource(QByteArray data) : data(std::move(data)) {}

    QString displayName() const override { return QStringLiteral("Lumenfly 5"); }
    // Fails only with malformedPlist.
    std::expected<Rows, ImportError> loadRows() const override;

    QByteArray data;
};

} // namespace lumenfly
