#pragma once

#include <QByteArray>
#include <QString>

#include <expected>
#include <functional>

namespace lumenfly {

// Why one item could not be moved or copied: the system's error number and the entry it struck.
struct FileOperationError {
    int code = 0;
    QString path;

    QString localizedDescription() const;
    bool operator==(const FileOperationError&) const = default;
};

// Moves and copies that never replace an entry, not even one that appears while they run: a
// rename that refuses an existing target, files, folders and links created exclusively. A failure
// leaves the source as it was and takes away whatever part of the copy was made.
class DropFileOperations {
public:
    // Renames without replacing; 0 or the errno, as the system call reports it.
    using RenameNoReplace = std::function<int(const QByteArray& source, const QByteArray& destination)>;

    static int systemRenameNoReplace(const QByteArray& source, const QByteArray& destination);

    explicit DropFileOperations(RenameNoReplace renameNoReplace = systemRenameNoReplace);

    // Copies the item, a folder with everything in it; symbolic links are copied as links.
    std::expected<void, FileOperationError> copyItem(const QString& source, const QString& destination) const;
    // Across file systems the item is copied whole first and the source deleted after.
    std::expected<void, FileOperationError> moveItem(const QString& source, const QString& destination) const;

private:
    RenameNoReplace renameNoReplace;
};

} // namespace lumenfly
