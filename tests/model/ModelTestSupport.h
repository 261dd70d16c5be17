#pragma once

#include "model/ConfigurationStorage.h"
#include "model/PanelTab.h"
#include "runtime/Observable.h"
#include "runtime/Paths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace lumenfly::test {

// Counts the notifications of one observable for as long as it lives.
class NotificationCounter {
public:
    template <typename T>
    explicit NotificationCounter(Observable<T>& observable)
        : subscription(observable.observe([this](const T&) { ++notifications; }))
    {
    }
    int count() const { return notifications; }

private:
    int notifications = 0;
    Subscription subscription;
};

// A home and data folder of its own for each test: the configuration lives in
// <folder>/data/Lumenfly 7 and the old state in <folder>/home/Library/Preferences.
class TemporaryHome {
public:
    TemporaryHome()
        : paths([this](const char* name) -> std::optional<QString> {
            if (qstrcmp(name, "HOME") == 0)
                return folder.filePath(QStringLiteral("home"));
            if (qstrcmp(name, "XDG_DATA_HOME") == 0)
                return folder.filePath(QStringLiteral("data"));
            return std::nullopt;
        })
    {
    }

    QString configurationFile() const { return QDir(paths.applicationSupportFolder()).filePath(QStringLiteral("configuration.json")); }
    QString backupFile() const { return configurationFile() + QStringLiteral(".bak"); }
    QString path(const QString& relative) const { return folder.filePath(relative); }

    QTemporaryDir folder;
    Paths paths;
};

inline void writeFile(const QString& path, const QByteArray& contents)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(contents);
}

inline QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// A storage in memory that answers a prepared load and records every save.
class FakeStorage final : public ConfigurationStorage {
public:
    std::function<ConfigurationLoadResult()> onLoad = [] { return ConfigurationLoadResult {ConfigurationLoadResult::Missing {}}; };
    bool failsToSave = false;
    int saves = 0;
    std::vector<QUuid> lastSavedTabIDs;

    ConfigurationLoadResult load() override { return onLoad(); }
    std::expected<void, QString> save(const std::vector<std::shared_ptr<PanelTab>>& tabs, const Preferences&) override
    {
        if (failsToSave)
            return std::unexpected(QStringLiteral("disk full"));
        ++saves;
        lastSavedTabIDs.clear();
        for (const auto& tab : tabs)
            lastSavedTabIDs.push_back(tab->id);
        return {};
    }
};

} // namespace lumenfly::test
