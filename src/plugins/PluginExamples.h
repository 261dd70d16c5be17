#pragma once

#include "runtime/AtomicFileWriter.h"

#include <QSet>
#include <QString>

#include <vector>

namespace lumenfly {

// The texts built into the application that go into plugins folders, and their installation.
// Nothing already at a name, a dangling link included, is overwritten. Failures are logged on
// the providers logger.
namespace PluginExamples {

struct Example {
    QString fileName;
    QString body;
};

// "manage-plugins.1d.sh", "system.30s.sh", "disk.5m.sh", "git.5m.sh", in this order.
const std::vector<Example>& examples();
const QString& readme();
// The retired "about.1d.sh": never written any more, only recognised.
const QString& legacyAboutScript();
const QString& newPluginTemplate();

// The digests of the examples and of the retired one, so an unedited copy runs without a question.
const QSet<QString>& trustedExampleHashes();
const QString& legacyAboutHash();

// A new plugins folder: the README and every example.
void installExamples(const QString& folder, const AtomicFileWriter& writer = {});
// An existing folder: only the management example when it lacks it.
void upgradeExamples(const QString& folder, const AtomicFileWriter& writer = {});
// Deletes "about.1d.sh" unless the user edited it.
void removeLegacyAbout(const QString& folder);

// The template with `name`, cleaned of what would break out of its shell text or output line.
QString newPluginScript(const QString& name);

} // namespace PluginExamples
} // namespace lumenfly
