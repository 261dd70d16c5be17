#pragma once

#include <QByteArray>
#include <QString>

#include <expected>
#include <functional>

namespace lumenfly {

// Writes a file so that readers see either the old or the new contents, never a mix: a
// temporary file in the same folder is written, flushed to disk and renamed over the target.
// The file is its owner's alone: 0600, or the owner's bits of the file it replaces.
class AtomicFileWriter {
public:
    enum class Stage {
        createTemporary, // before the temporary file is made
        rename,          // after the temporary file is written and flushed, before the rename
    };
    // Tests inject a failure at a stage by answering true; the writer then stops there as a
    // crash or a refused write would, leaving what was on disk at that moment.
    using FaultHook = std::function<bool(Stage stage, const QString& path)>;

    AtomicFileWriter() = default;
    explicit AtomicFileWriter(FaultHook faultHook) : faultHook(std::move(faultHook)) {}

    // Fails with a readable reason.
    std::expected<void, QString> write(const QString& path, const QByteArray& contents) const;
    // Removes the temporary files that writes of `path` left beside it when a crash cut them
    // short; for a moment when no write of `path` is under way.
    static void removeLeftoverTemporaries(const QString& path);

private:
    bool injectsFault(Stage stage, const QString& path) const { return faultHook && faultHook(stage, path); }

    FaultHook faultHook;
};

} // namespace lumenfly
