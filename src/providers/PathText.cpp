/*
 * Splits paths and names purely as text, without asking the disk; both path functions trim
 * trailing slashes first, so "/a/b/" and "/a/b" give equal answers.
 */
#include "providers/PathText.h"

namespace lumenfly {

namespace {

QString withoutTrailingSlashes(const QString& path)
{
    // Stopping at one character keeps "/" for the root, even when written "//"; an empty path
    // stays empty.
    qsizetype end = path.size();
    while (end > 1 && path[end - 1] == u'/')
        --end;
    return path.left(end);
}

} // namespace

QString lastPathComponent(const QString& path)
{
    const QString trimmed = withoutTrailingSlashes(path);
    if (trimmed == u"/")
        return trimmed;
    return trimmed.mid(trimmed.lastIndexOf(u'/') + 1);
}

QString parentFolder(const QString& path)
{
    const QString trimmed = withoutTrailingSlashes(path);
    const qsizetype slash = trimmed.lastIndexOf(u'/');
    // Covers a component at the root (index 0) and a path without any slash (-1).
    if (slash <= 0)
        return QStringLiteral("/");
    return trimmed.left(slash);
}

QString withoutExtension(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    // "archive.tar.gz" becomes "archive.tar", while ".profile" and "name." come back whole.
    if (dot <= 0 || dot == name.size() - 1)
        return name;
    return name.left(dot);
}

} // namespace lumenfly
