#include "services/XbelRecentItems.h"

#include "platform/DesktopApplications.h"

#include "support/FixtureFiles.h"
#include "support/TemporaryHome.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace lumenfly;
using namespace lumenfly::test;

namespace {

QByteArray application(const char* name, const char* exec, const char* modified)
{
    return QByteArray("<bookmark:application name=\"") + name + "\" exec=\"" + exec + "\" modified=\"" + modified
        + "\" count=\"1\"/>";
}

QByteArray bookmark(const char* href, const QByteArray& applications)
{
    return QByteArray("  <bookmark href=\"") + href + "\" added=\"2026-01-01T08:00:00Z\" modified=\"2026-01-01T08:00:00Z\">\n"
        + "    <info><metadata owner=\"http://freedesktop.org\"><bookmark:applications>" + applications
        + "</bookmark:applications></metadata></info>\n  </bookmark>\n";
}

QByteArray xbel(const QByteArray& bookmarks)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xbel version=\"1.0\"\n"
           "      xmlns:bookmark=\"http://www.freedesktop.org/standards/desktop-bookmarks\">\n"
        + bookmarks + "</xbel>\n";
}

// A home with a recent-items list and an applications folder.
class RecentApplications {
public:
    RecentApplications()
    {
        entry("org.gnome.gedit.desktop", "Name=Text Editor\nExec=/usr/bin/gedit %U");
        entry("org.gnome.Evince.desktop", "Name=Document Viewer\nName[de]=Dokumentenbetrachter\nExec=evince %U");
        entry("org.gnome.eog.desktop", "Name=Image Viewer\nExec=eog %U");
        entry("vendor/quoted.desktop", "Name=Quoted\nExec=\"/opt/My Tools/quoted\" %f");
        entry("org.example.Removed.desktop", "Name=Removed\nExec=removed %u\nHidden=true");
        writeFile(folder("org.example.Link.desktop"), "[Desktop Entry]\nType=Link\nName=Link\nExec=linked\n");
    }

    QString folder(const QString& file) const { return QDir(home.path(QStringLiteral("applications"))).filePath(file); }
    QUrl url(const QString& file) const { return QUrl::fromLocalFile(folder(file)); }
    void entry(const QString& file, const QByteArray& keys)
    {
        writeFile(folder(file), "[Desktop Entry]\nType=Application\n" + keys + "\n");
    }
    QList<QUrl> read(const QByteArray& contents, const QString& language = QStringLiteral("en"))
    {
        writeFile(reader.file, contents);
        return reader.applicationURLs(desktop, language);
    }

    TemporaryHome home;
    XbelRecentItems reader {home.paths};
    DesktopApplications desktop {{home.path(QStringLiteral("applications"))}};
};

TEST(XbelRecentApplicationsTest, ApplicationsMapToTheirDesktopEntriesNewestFirst)
{
    RecentApplications recent;
    const QByteArray contents = xbel(
        bookmark("file:///tmp/a.txt",
            application("gedit", "&apos;gedit %u&apos;", "2026-01-02T08:00:00Z")
                + application("Document Viewer", "&apos;/usr/lib/sandbox/viewer %u&apos;", "2026-01-05T08:00:00Z"))
        + bookmark("file:///tmp/b.png",
            application("eog", "&apos;eog %u&apos;", "2026-01-04T08:00:00Z")
                + application("Unknown", "&apos;unknown-program %u&apos;", "2026-01-09T08:00:00Z")
                + application("Image Viewer", "&apos;eog %u&apos;", "2026-01-03T08:00:00Z"))
        + bookmark("file:///tmp/c.pdf",
            application("quoted", "&apos;quoted %u&apos;", "2026-01-06T08:00:00Z")
                + application("Removed", "&apos;removed %u&apos;", "2026-01-07T08:00:00Z")
                + application("Link", "&apos;linked %u&apos;", "2026-01-08T08:00:00Z")));

    // Program first, then name; eog's two names give one item; hidden entries and links are none.
    EXPECT_EQ(recent.read(contents), (QList<QUrl> {recent.url("vendor/quoted.desktop"), recent.url("org.gnome.Evince.desktop"),
                                         recent.url("org.gnome.eog.desktop"), recent.url("org.gnome.gedit.desktop")}));
    EXPECT_EQ(recent.read(contents, QStringLiteral("de")),
        (QList<QUrl> {recent.url("vendor/quoted.desktop"), recent.url("org.gnome.eog.desktop"), recent.url("org.gnome.gedit.desktop")}))
        << "names are compared in the interface language";
}

TEST(XbelRecentApplicationsTest, ADamagedOrMissingListGivesWhatCouldBeRead)
{
    RecentApplications recent;
    const QByteArray first = bookmark("file:///tmp/a.txt", application("gedit", "&apos;gedit %u&apos;", "2026-01-02T08:00:00Z"));
    const QByteArray second = bookmark("file:///tmp/b.pdf", application("evince", "&apos;evince %u&apos;", "2026-01-03T08:00:00Z"));
    const QByteArray whole = xbel(first + second);
    struct Case {
        const char* name;
        QByteArray contents;
        QList<QUrl> expected;
    };
    const Case cases[] = {
        {"whole", whole, {recent.url("org.gnome.Evince.desktop"), recent.url("org.gnome.gedit.desktop")}},
        {"cut inside the second bookmark", whole.left(whole.indexOf("evince")), {recent.url("org.gnome.gedit.desktop")}},
        {"broken markup between", xbel(first + "<bookmark href=\"file:///tmp/x\" <<>>" + second), {recent.url("org.gnome.gedit.desktop")}},
        {"not XML", QByteArray("\x00\xff\x13garbage", 10), {}},
        {"empty", QByteArray(), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(recent.read(c.contents), c.expected);
    }
    QFile::remove(recent.reader.file);
    EXPECT_TRUE(recent.reader.applicationURLs(recent.desktop, QStringLiteral("en")).isEmpty());
}

} // namespace
