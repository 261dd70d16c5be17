#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <expected>
#include <vector>

namespace lumenfly {

// The texts built into the application that go into widgets folders, and their installation.
// Nothing already at a name, a dangling link included, is ever overwritten; files and folders get
// the file system's defaults. Failures are logged on the providers logger.
namespace WidgetExamples {

struct File {
    QString name;
    QString body;
};

struct Example {
    QString folderName;
    // In write order: "widget.html", "style.css", "script.js".
    std::vector<File> files;
};

// "world-clock", "calendar-week", "plugin-bars", in this order.
const std::vector<Example>& examples();
const QString& readme();
// A new widget's page, in write order.
const std::vector<File>& blankWidgetFiles();

// The pages the README links to, and the widgets row opens.
const QUrl& widgetsGuideURL();
const QUrl& widgetTemplatesURL();

// Makes the folder and writes the README and every example into it; the paths of the files
// written, in write order. An entry in the way of an example's folder skips only that example.
QStringList installExamples(const QString& folder);

enum class NewFile { written, taken };
// Writes `body` as a new file, whole or not at all; `taken` when something is at `path` already,
// also something that appeared while the file was being written.
std::expected<NewFile, QString> writeNewFile(const QString& path, const QString& body);

} // namespace WidgetExamples
} // namespace lumenfly
