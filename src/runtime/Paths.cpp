#include "runtime/Paths.h"

#include <QDir>

#include <cstdlib>

namespace lumenfly {

Paths::Environment Paths::processEnvironment()
{
    return [](const char* name) -> std::optional<QString> {
        if (const char* value = std::getenv(name))
            return QString::fromLocal8Bit(value);
        return std::nullopt;
    };
}

Paths Paths::fromEnvironment()
{
    return Paths(processEnvironment());
}

Paths::Paths(Environment environment) : environment(std::move(environment)) {}

QString Paths::homeFolder() const
{
    const auto home = environment("HOME");
    if (home && QDir::isAbsolutePath(*home))
        return QDir::cleanPath(*home);
    return QDir::homePath();
}

QString Paths::baseFolder(const char* variable, const char* fallbackBelowHome) const
{
    // A relative value is invalid and must be ignored.
    const auto value = environment(variable);
    if (value && !value->isEmpty() && QDir::isAbsolutePath(*value))
        return QDir::cleanPath(*value);
    return QDir(homeFolder()).filePath(QString::fromUtf8(fallbackBelowHome));
}

QString Paths::dataFolder() const
{
    return baseFolder("XDG_DATA_HOME", ".local/share");
}

QString Paths::applicationSupportFolder() const
{
    return QDir(dataFolder()).filePath(QStringLiteral("Lumenfly 7"));
}

QString Paths::cachesFolder() const
{
    return baseFolder("XDG_CACHE_HOME", ".cache");
}

QString Paths::applicationCachesFolder(const QString& bundleIdentifier) const
{
    return QDir(cachesFolder()).filePath(bundleIdentifier.isEmpty() ? QStringLiteral("Lumenfly-7") : bundleIdentifier);
}

QString Paths::configFolder() const
{
    return baseFolder("XDG_CONFIG_HOME", ".config");
}

} // namespace lumenfly
