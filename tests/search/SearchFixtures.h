#pragma once

#include "search/AppIndex.h"
#include "services/RunningAppsClient.h"
#include "support/FixtureFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <plist/plist.h>

#include <cstdlib>
#include <optional>

namespace lumenfly::test {

// Where a bundle keeps its information file, if anywhere.
enum class InfoFile { contents, wrappedBundle, none };

// Bundle folders as an installer leaves them, below a temporary folder.
class BundleTree {
public:
    QString root() const { return folder.path(); }
    QString path(const QString& relative) const { return QDir(folder.path()).filePath(relative); }
    QUrl url(const QString& relative) const { return QUrl::fromLocalFile(path(relative)); }

    void makeFolder(const QString& relative) const { QDir().mkpath(path(relative)); }

    void makeBundle(const QString& relative, const std::optional<QString>& bundleID, InfoFile info = InfoFile::contents) const
    {
        makeFolder(relative);
        if (info == InfoFile::none)
            return;
        const QString infoFolder = QDir(path(relative)).filePath(info == InfoFile::contents ? "Contents" : "WrappedBundle");
        QDir().mkpath(infoFolder);
        plist_t dictionary = plist_new_dict();
        if (bundleID)
            plist_dict_set_item(dictionary, "CFBundleIdentifier", plist_new_string(bundleID->toUtf8().constData()));
        plist_dict_set_item(dictionary, "CFBundleName", plist_new_string("ignored"));
        char* xml = nullptr;
        uint32_t length = 0;
        plist_to_xml(dictionary, &xml, &length);
        writeFile(QDir(infoFolder).filePath("Info.plist"), QByteArray(xml, static_cast<qsizetype>(length)));
        plist_to_xml_free(xml);
        plist_free(dictionary);
    }

    bool link(const QString& target, const QString& relative) const { return QFile::link(path(target), path(relative)); }

private:
    QTemporaryDir folder;
};

class FakeRunningApps final : public RunningAppsClient {
public:
    std::vector<RunningAppInfo> runningApps() const override { return apps; }
    void set(std::vector<RunningAppInfo> running)
    {
        apps = std::move(running);
        if (onRunningAppsChange)
            onRunningAppsChange();
    }

private:
    std::vector<RunningAppInfo> apps;
};

inline RunningAppInfo runningCopy(const std::optional<QString>& bundleID, const std::optional<QUrl>& bundleURL, const QString& name = {})
{
    static std::int32_t nextPid = 500;
    return {nextPid++, bundleID, name, bundleURL, false};
}

} // namespace lumenfly::test
