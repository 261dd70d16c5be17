#include "services/KeyedArchive.h"
#include "services/RecentItemsReader.h"
#include "services/XbelRecentItems.h"

#include "platform/Bookmark.h"
#include "runtime/LogCaptureSink.h"
#include "support/FixtureFiles.h"
#include "support/TemporaryHome.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <plist/plist.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <initializer_list>
#include <utility>
#include <vector>

using namespace lumenfly;
using namespace lumenfly::test;

namespace {

const QString recentDocuments = QStringLiteral("com.apple.LSSharedFileList.RecentDocuments");

// Writes keyed archives the way the system's archiver lays them out: "$objects" starts with
// "$null", instances refer to their class and to their contents by UID.
class ArchiveBuilder {
public:
    using Index = std::uint64_t;

    ArchiveBuilder() { plist_array_append_item(objects, plist_new_string("$null")); }
    ~ArchiveBuilder() { plist_free(objects); }
    ArchiveBuilder(const ArchiveBuilder&) = delete;
    ArchiveBuilder& operator=(const ArchiveBuilder&) = delete;

    Index next() const { return plist_array_get_size(objects); }

    Index add(plist_t node)
    {
        plist_array_append_item(objects, node);
        return next() - 1;
    }
    Index string(const char* text) { return add(plist_new_string(text)); }
    Index data(const QByteArray& bytes) { return add(plist_new_data(bytes.constData(), static_cast<std::uint64_t>(bytes.size()))); }
    Index classNamed(const char* name)
    {
        plist_t description = plist_new_dict();
        plist_dict_set_item(description, "$classname", plist_new_string(name));
        plist_t classes = plist_new_array();
        plist_array_append_item(classes, plist_new_string(name));
        plist_array_append_item(classes, plist_new_string("NSObject"));
        plist_dict_set_item(description, "$classes", classes);
        return add(description);
    }
    Index array(std::vector<Index> elements, const char* className = "NSArray")
    {
        const Index index = next();
        plist_t instance = plist_new_dict();
        plist_dict_set_item(instance, "NS.objects", references(elements));
        plist_dict_set_item(instance, "$class", plist_new_uid(index + 1));
        add(instance);
        classNamed(className);
        return index;
    }
    Index dictionary(std::vector<std::pair<Index, Index>> entries, const char* className = "NSDictionary")
    {
        std::vector<Index> keys;
        std::vector<Index> values;
        for (const auto& [key, value] : entries) {
            keys.push_back(key);
            values.push_back(value);
        }
        const Index index = next();
        plist_t instance = plist_new_dict();
        plist_dict_set_item(instance, "NS.keys", references(keys));
        plist_dict_set_item(instance, "NS.objects", references(values));
        plist_dict_set_item(instance, "$class", plist_new_uid(index + 1));
        add(instance);
        classNamed(className);
        return index;
    }
    // A recent item: a dictionary with the bookmark under "Bookmark", next to what else the
    // system keeps there.
    Index item(const QByteArray& bookmark)
    {
        return dictionary({{string("Bookmark"), data(bookmark)}, {string("visibility"), add(plist_new_uint(0))}});
    }
    // An instance of `className` holding one value under `key`.
    Index instance(const char* className, const char* key, plist_t value)
    {
        const Index index = next();
        plist_t holder = plist_new_dict();
        plist_dict_set_item(holder, key, value);
        plist_dict_set_item(holder, "$class", plist_new_uid(index + 1));
        add(holder);
        classNamed(className);
        return index;
    }
    // A recent item that holds `value` too.
    Index itemHolding(const QByteArray& bookmark, Index value)
    {
        return dictionary({{string("Bookmark"), data(bookmark)}, {string("more"), value}});
    }
    Index list(std::vector<Index> items) { return dictionary({{string("items"), array(std::move(items))}}); }
    // Gives the array at `index` these references instead of its own.
    void setReferences(Index index, plist_t references)
    {
        plist_dict_set_item(plist_array_get_item(objects, static_cast<std::uint32_t>(index)), "NS.objects", references);
    }

    QByteArray binary(Index root) const { return write(root, false); }
    QByteArray xml(Index root) const { return write(root, true); }

private:
    static plist_t references(const std::vector<Index>& indices)
    {
        plist_t list = plist_new_array();
        for (Index index : indices)
            plist_array_append_item(list, plist_new_uid(index));
        return list;
    }

    QByteArray write(Index root, bool asXml) const
    {
        plist_t archive = plist_new_dict();
        plist_dict_set_item(archive, "$archiver", plist_new_string("NSKeyedArchiver"));
        plist_dict_set_item(archive, "$version", plist_new_uint(100000));
        plist_t top = plist_new_dict();
        plist_dict_set_item(top, "root", plist_new_uid(root));
        plist_dict_set_item(archive, "$top", top);
        plist_dict_set_item(archive, "$objects", plist_copy(objects));
        char* bytes = nullptr;
        std::uint32_t length = 0;
        if (asXml)
            plist_to_xml(archive, &bytes, &length);
        else
            plist_to_bin(archive, &bytes, &length);
        QByteArray written(bytes, static_cast<qsizetype>(length));
        std::free(bytes);
        plist_free(archive);
        return written;
    }

    plist_t objects = plist_new_array();
};

// An array of `count` references to `index`, read from binary property list bytes written here:
// appended one by one, libplist grows its index of a large array in small steps, which takes
// minutes under AddressSanitizer.
plist_t repeatedReference(ArchiveBuilder::Index index, std::uint32_t count)
{
    // The array, then the one reference all its elements name; one-byte references, four-byte offsets.
    QByteArray bytes("bplist00");
    const auto bigEndian = [&bytes](std::uint64_t value, int size) {
        for (int shift = 8 * (size - 1); shift >= 0; shift -= 8)
            bytes.append(char((value >> shift) & 0xff));
    };
    const qsizetype arrayAt = bytes.size();
    bytes.append(char(0xaf));
    bytes.append(char(0x12));
    bigEndian(count, 4);
    bytes.append(QByteArray(qsizetype(count), char(1)));
    const qsizetype referenceAt = bytes.size();
    bytes.append(char(0x83));
    bigEndian(index, 4);
    const qsizetype offsetsAt = bytes.size();
    bigEndian(std::uint64_t(arrayAt), 4);
    bigEndian(std::uint64_t(referenceAt), 4);
    bytes.append(QByteArray(6, '\0'));
    bytes.append(char(4));
    bytes.append(char(1));
    bigEndian(2, 8);
    bigEndian(0, 8);
    bigEndian(std::uint64_t(offsetsAt), 8);
    plist_t array = nullptr;
    plist_from_bin(bytes.constData(), std::uint32_t(bytes.size()), &array);
    return array;
}

// Files to point bookmarks at, in a temporary folder.
class RecentFiles {
public:
    QString create(const QString& name)
    {
        const QString path = folder.filePath(name);
        writeFile(path, "contents");
        return path;
    }
    QByteArray bookmark(const QString& name) { return *makeBookmark(create(name)); }

    QTemporaryDir folder;
};

QUrl urlOf(const QString& path)
{
    return QUrl::fromLocalFile(path);
}

} // namespace

TEST(RecentItemsReaderTest, ItemsThatStillExistComeBackInTheListsOrder)
{
    RecentFiles files;
    const QByteArray report = files.bookmark(QStringLiteral("report.txt"));
    const QByteArray notes = files.bookmark(QStringLiteral("notes.md"));
    const QByteArray deleted = files.bookmark(QStringLiteral("deleted.txt"));
    QFile::remove(files.folder.filePath(QStringLiteral("deleted.txt")));
    // A bookmark of a volume that is not mounted (or of anything but our own bookmarks)
    // resolves to nothing, and nothing is mounted to find it.
    QByteArray unmounted = *makeBookmark(files.folder.path());
    unmounted.replace(QFile::encodeName(files.folder.path()), "/media/no-such-volume/report.txt");

    ArchiveBuilder archive;
    const auto noBookmark = archive.dictionary({{archive.string("visibility"), archive.add(plist_new_uint(0))}});
    const auto bookmarkAsText = archive.dictionary({{archive.string("Bookmark"), archive.string("/etc/hostname")}});
    const auto root = archive.list({archive.item(report), noBookmark, archive.item(deleted), archive.item(unmounted), bookmarkAsText,
        archive.item(notes), archive.item(report)});
    const QList<QUrl> expected {urlOf(files.folder.filePath(QStringLiteral("report.txt"))),
        urlOf(files.folder.filePath(QStringLiteral("notes.md"))), urlOf(files.folder.filePath(QStringLiteral("report.txt")))};

    EXPECT_EQ(RecentItemsReader::decodeList(archive.binary(root)), expected) << "two items on one file both stay";
    EXPECT_EQ(RecentItemsReader::decodeList(archive.xml(root)), expected) << "the same archive as XML";
}

TEST(RecentItemsReaderTest, EveryAllowedClassIsReadAndSharedObjectsAreReadOnce)
{
    RecentFiles files;
    ArchiveBuilder archive;
    const QByteArray uuid = QByteArray::fromHex("0123456789abcdef0123456789abcdef");
    // One key and one item referred to from many places, as the archiver shares them.
    const auto bookmarkKey = archive.string("Bookmark");
    const auto properties = archive.dictionary({
        {archive.string("uuid"), archive.instance("NSUUID", "NS.uuidbytes", plist_new_data(uuid.constData(), 16))},
        {archive.string("date"), archive.instance("NSDate", "NS.time", plist_new_real(700000000.5))},
        {archive.instance("NSString", "NS.string", plist_new_string("name")), archive.instance("NSData", "NS.data", plist_new_data("x", 1))},
        {archive.string("flags"), archive.add(plist_new_bool(1))},
        {archive.string("score"), archive.add(plist_new_real(0.5))},
    });
    const auto item = archive.dictionary(
        {{bookmarkKey, archive.data(files.bookmark(QStringLiteral("a.txt")))}, {archive.string("CustomItemProperties"), properties}},
        "NSMutableDictionary");
    const auto root = archive.dictionary({{archive.string("items"), archive.array({item, item}, "NSMutableArray")}}, "NSMutableDictionary");
    const QByteArray bytes = archive.binary(root);

    const QUrl url = urlOf(files.folder.filePath(QStringLiteral("a.txt")));
    EXPECT_EQ(RecentItemsReader::decodeList(bytes), (QList<QUrl> {url, url}));

    const auto decoded = KeyedArchive::decodeRoot(bytes);
    ASSERT_TRUE(decoded);
    const ArchiveArray& items = *decoded->find(u"items")->array();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].dictionary(), items[1].dictionary()) << "a shared item is decoded once";
    const ArchiveValue& read = *items[0].find(u"CustomItemProperties");
    EXPECT_EQ(std::get<QUuid>(read.find(u"uuid")->value), QUuid::fromRfc4122(uuid));
    EXPECT_EQ(std::get<QDateTime>(read.find(u"date")->value), QDateTime(QDate(2023, 3, 8), QTime(20, 26, 40, 500), Qt::UTC));
    EXPECT_EQ(*read.find(u"name")->data(), QByteArray("x"));
    EXPECT_EQ(std::get<bool>(read.find(u"flags")->value), true);
}

TEST(RecentItemsReaderTest, BytesOfAnotherShapeGiveAnEmptyList)
{
    RecentFiles files;
    const QByteArray bookmark = files.bookmark(QStringLiteral("a.txt"));
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    std::vector<Case> cases;
    {
        ArchiveBuilder archive;
        cases.push_back({"no items", archive.binary(archive.list({}))});
    }
    {
        ArchiveBuilder archive;
        cases.push_back({"a root that is an array", archive.binary(archive.array({archive.item(bookmark)}))});
    }
    {
        ArchiveBuilder archive;
        cases.push_back({"a root without items", archive.binary(archive.dictionary({{archive.string("Bookmark"), archive.data(bookmark)}}))});
    }
    {
        ArchiveBuilder archive;
        cases.push_back({"items that are no array", archive.binary(archive.dictionary({{archive.string("items"), archive.item(bookmark)}}))});
    }
    {
        ArchiveBuilder archive;
        const auto items = archive.array({archive.item(bookmark), archive.string("not an item")});
        cases.push_back({"an item that is no dictionary", archive.binary(archive.dictionary({{archive.string("items"), items}}))});
    }
    {
        ArchiveBuilder archive;
        const auto root = archive.list({archive.item(bookmark)});
        QByteArray bytes = archive.binary(root);
        bytes.replace("NSKeyedArchiver", "NSOtherArchiverX");
        cases.push_back({"another archiver", bytes});
    }
    {
        plist_t plain = plist_new_dict();
        plist_dict_set_item(plain, "items", plist_new_array());
        char* written = nullptr;
        std::uint32_t length = 0;
        plist_to_bin(plain, &written, &length);
        cases.push_back({"a property list that is no archive", QByteArray(written, length)});
        std::free(written);
        plist_free(plain);
    }
    cases.push_back({"nothing", QByteArray()});
    cases.push_back({"text", QByteArray("items = (Bookmark);")});

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(RecentItemsReader::decodeList(c.bytes).isEmpty());
    }
}

TEST(RecentItemsReaderTest, HostileArchivesGiveAnEmptyListAndBoundedWork)
{
    RecentFiles files;
    const QByteArray bookmark = files.bookmark(QStringLiteral("a.txt"));
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    std::vector<Case> cases;
    {
        ArchiveBuilder archive;
        const auto items = archive.next();
        archive.array({items});
        cases.push_back({"an array that holds itself", archive.binary(archive.dictionary({{archive.string("items"), items}}))});
    }
    {
        ArchiveBuilder archive;
        const auto itemsKey = archive.string("items");
        const auto bookmarkKey = archive.string("Bookmark");
        const auto bookmarkData = archive.data(bookmark);
        const auto parentKey = archive.string("parent");
        // root -> items -> item -> root; each instance is followed by its class.
        const auto root = archive.next();
        const auto items = root + 2;
        const auto item = items + 2;
        archive.dictionary({{itemsKey, items}});
        archive.array({item});
        archive.dictionary({{bookmarkKey, bookmarkData}, {parentKey, root}});
        cases.push_back({"a cycle through three objects", archive.binary(root)});
    }
    {
        ArchiveBuilder archive;
        cases.push_back({"an item past the objects", archive.binary(archive.list({archive.item(bookmark), 1000}))});
    }
    {
        ArchiveBuilder archive;
        cases.push_back({"a root past the objects", archive.binary(archive.list({archive.item(bookmark)}) + 1000)});
    }
    {
        ArchiveBuilder archive;
        plist_t classless = plist_new_dict();
        plist_dict_set_item(classless, "NS.keys", plist_new_array());
        plist_dict_set_item(classless, "NS.objects", plist_new_array());
        plist_dict_set_item(classless, "$class", plist_new_uid(1000));
        cases.push_back({"a class past the objects", archive.binary(archive.list({archive.item(bookmark), archive.add(classless)}))});
    }
    {
        ArchiveBuilder archive;
        const auto url = archive.instance("NSURL", "NS.relative", plist_new_string("file:///etc/hostname"));
        const auto item = archive.dictionary({{archive.string("Bookmark"), archive.data(bookmark)}, {archive.string("URL"), url}});
        cases.push_back({"a class outside the allowed ones", archive.binary(archive.list({item}))});
    }
    {
        ArchiveBuilder archive;
        const auto item = archive.dictionary({{archive.string("Bookmark"), archive.data(bookmark)}}, "NSSet");
        cases.push_back({"an allowed shape under another class", archive.binary(archive.list({item}))});
    }
    {
        ArchiveBuilder archive;
        const auto item = archive.dictionary({{archive.add(plist_new_uint(1)), archive.data(bookmark)}});
        cases.push_back({"a key that is no string", archive.binary(archive.list({item, archive.item(bookmark)}))});
    }
    {
        ArchiveBuilder archive;
        auto nested = archive.string("deep");
        for (int level = 0; level < KeyedArchive::maximumDepth; ++level)
            nested = archive.array({nested});
        cases.push_back({"nesting past the limit", archive.binary(archive.list({archive.item(bookmark), archive.itemHolding(bookmark, nested)}))});
    }
    {
        // Every chain is short, but each starts from the one before: shared, they stack far deeper.
        ArchiveBuilder archive;
        std::vector<ArchiveBuilder::Index> items {archive.item(bookmark)};
        auto chain = archive.string("deep");
        for (int level = 1; level <= 8 * KeyedArchive::maximumDepth; ++level) {
            chain = archive.array({chain});
            if (level % 16 == 0)
                items.push_back(archive.itemHolding(bookmark, chain));
        }
        cases.push_back({"shared chains stacked past the limit", archive.binary(archive.list(items))});
    }
    {
        // One item referred to more often than any list holds.
        ArchiveBuilder archive;
        const auto item = archive.item(bookmark);
        const auto items = archive.array({});
        archive.setReferences(items, repeatedReference(item, KeyedArchive::maximumElements + 1));
        cases.push_back({"more references than the limit", archive.binary(archive.dictionary({{archive.string("items"), items}}))});
    }
    {
        // A binary property list whose trailer claims 2^62 objects, and one whose only array
        // claims 2^60 elements.
        QByteArray trailer(32, '\0');
        trailer[6] = 1;
        trailer[7] = 1;
        trailer[8] = 0x40;
        trailer[31] = 9;
        cases.push_back({"an absurd object count", QByteArray("bplist00") + QByteArray("\xa0", 1) + QByteArray(1, 8) + trailer});
        QByteArray hugeArray = QByteArray("bplist00") + QByteArray("\xaf\x13\x10\x00\x00\x00\x00\x00\x00\x00", 10);
        QByteArray arrayTrailer(32, '\0');
        arrayTrailer[6] = 1;
        arrayTrailer[7] = 1;
        arrayTrailer[15] = 1;
        arrayTrailer[31] = static_cast<char>(hugeArray.size());
        cases.push_back({"an absurd array count", hugeArray + QByteArray(1, 8) + arrayTrailer});
    }
    QRandomGenerator random(7);
    for (int round = 0; round < 3; ++round) {
        QByteArray bytes(4096, Qt::Uninitialized);
        random.fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
        if (round == 1)
            bytes.replace(0, 8, "bplist00");
        cases.push_back({"random bytes", bytes});
    }

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(RecentItemsReader::decodeList(c.bytes).isEmpty());
    }

    // The root dictionary, the items and the item take three of the levels.
    ArchiveBuilder archive;
    auto nested = archive.string("deep");
    for (int level = 3; level < KeyedArchive::maximumDepth; ++level)
        nested = archive.array({nested});
    EXPECT_EQ(RecentItemsReader::decodeList(archive.binary(archive.list({archive.itemHolding(bookmark, nested)}))).size(), 1)
        << "nesting up to the limit is read";
}

TEST(RecentItemsReaderTest, TheListFileIsFoundUnderTheHomeFolderSfl4First)
{
    TemporaryHome home;
    LogCaptureSink logs;
    ScopedLogSink scoped(logs);
    const QString folder = QDir(home.paths.homeFolder()).filePath(QStringLiteral("Library/Application Support/com.apple.sharedfilelist"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const RecentItemsReader reader(home.paths);
    EXPECT_EQ(reader.directory, folder);
    const QString base = QDir(folder).filePath(recentDocuments);

    EXPECT_EQ(reader.urlsForList(recentDocuments), std::nullopt) << "neither file";
    writeFile(base + QStringLiteral(".sfl3"), "three");
    EXPECT_EQ(reader.urlsForList(recentDocuments), QByteArray("three"));
    writeFile(base + QStringLiteral(".sfl4"), "four");
    EXPECT_EQ(reader.urlsForList(recentDocuments), QByteArray("four"));
    EXPECT_EQ(reader.urlsForList(QStringLiteral("com.apple.LSSharedFileList.RecentApplications")), std::nullopt);
    EXPECT_TRUE(logs.records().empty()) << "a missing list is no error";

    writeFile(home.path(QStringLiteral("lists/") + recentDocuments + QStringLiteral(".sfl3")), "given");
    const RecentItemsReader elsewhere(home.paths, home.path(QStringLiteral("lists")));
    EXPECT_EQ(elsewhere.urlsForList(recentDocuments), QByteArray("given"));
}

TEST(RecentItemsReaderTest, WithoutItsFolderWhenMadeTheReaderNeverLooks)
{
    TemporaryHome home;
    const QString folder = home.path(QStringLiteral("lists"));
    const RecentItemsReader reader(home.paths, folder);
    writeFile(QDir(folder).filePath(recentDocuments + QStringLiteral(".sfl4")), "four");

    EXPECT_EQ(reader.urlsForList(recentDocuments), std::nullopt);
    EXPECT_EQ(RecentItemsReader(home.paths, folder).urlsForList(recentDocuments), QByteArray("four"));
}

TEST(RecentItemsReaderTest, AListThatCannotBeReadIsLoggedWithItsExtension)
{
    TemporaryHome home;
    LogCaptureSink logs;
    ScopedLogSink scoped(logs);
    // Something that exists but is no file to read, whoever runs the test.
    ASSERT_TRUE(QDir().mkpath(home.path(QStringLiteral("lists/") + recentDocuments + QStringLiteral(".sfl3"))));
    const RecentItemsReader reader(home.paths, home.path(QStringLiteral("lists")));

    EXPECT_EQ(reader.urlsForList(recentDocuments), std::nullopt);
    const auto written = logs.withFormat(QStringLiteral("Не удалось прочитать %s.%s: %{public}s"));
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].category, QStringLiteral("persistence"));
    EXPECT_EQ(written[0].type, LogType::error);
    ASSERT_EQ(written[0].arguments.size(), 3u);
    EXPECT_EQ(written[0].arguments[0].text, recentDocuments);
    EXPECT_EQ(written[0].arguments[1].text, QStringLiteral("sfl3"));
    EXPECT_TRUE(written[0].arguments[1].isRedacted());
    EXPECT_FALSE(written[0].arguments[2].isRedacted());
    EXPECT_FALSE(written[0].arguments[2].text.isEmpty());
}

namespace {

QByteArray xbelBookmark(const QString& href, const char* modified, const char* visited, const QByteArray& applications)
{
    return "  <bookmark href=\"" + href.toUtf8() + "\" added=\"2026-01-01T08:00:00.000000Z\" modified=\"" + modified + "\" visited=\""
        + visited + "\">\n    <info><metadata owner=\"http://freedesktop.org\">\n      <mime:mime-type type=\"text/plain\"/>\n"
        + "      <bookmark:applications>" + applications + "</bookmark:applications>\n    </metadata></info>\n  </bookmark>\n";
}

QByteArray xbelApplication(const char* name, const char* modified)
{
    return QByteArray("<bookmark:application name=\"") + name + "\" exec=\"&apos;" + name + " %u&apos;\" modified=\"" + modified
        + "\" count=\"1\"/>";
}

QByteArray xbel(const QByteArray& bookmarks)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xbel version=\"1.0\"\n"
           "      xmlns:bookmark=\"http://www.freedesktop.org/standards/desktop-bookmarks\"\n"
           "      xmlns:mime=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
        + bookmarks + "</xbel>\n";
}

} // namespace

TEST(XbelRecentItemsTest, DocumentsAreNewestFirstAndApplicationsAreNamedOnce)
{
    RecentFiles files;
    const QString old = files.create(QStringLiteral("old.txt"));
    const QString visited = files.create(QStringLiteral("visited recently.txt"));
    const QString edited = files.create(QStringLiteral("edited.txt"));
    const QString gone = files.folder.filePath(QStringLiteral("gone.txt"));
    const QByteArray contents = xbel(
        xbelBookmark(urlOf(old).toString(QUrl::FullyEncoded), "2026-01-02T08:00:00Z", "2026-01-02T08:00:00Z",
            xbelApplication("gedit", "2026-01-02T08:00:00Z"))
        + xbelBookmark(urlOf(visited).toString(QUrl::FullyEncoded), "2026-01-03T08:00:00.000001Z", "2026-01-06T08:00:00.5Z",
            xbelApplication("evince", "2026-01-06T08:00:00Z") + xbelApplication("gedit", "2026-01-03T08:00:00Z"))
        + xbelBookmark(QStringLiteral("https://example.org/page"), "2026-01-09T08:00:00Z", "2026-01-09T08:00:00Z",
            xbelApplication("firefox", "2026-01-09T08:00:00Z"))
        + xbelBookmark(urlOf(gone).toString(QUrl::FullyEncoded), "2026-01-07T08:00:00Z", "2026-01-01T08:00:00Z",
            xbelApplication("gimp", "2026-01-07T08:00:00Z"))
        + xbelBookmark(urlOf(edited).toString(QUrl::FullyEncoded), "2026-01-05T08:00:00Z", "2026-01-04T08:00:00Z",
            xbelApplication("gedit", "2026-01-05T08:00:00Z")));

    EXPECT_EQ(XbelRecentItems::decodeDocuments(contents), (QList<QUrl> {urlOf(gone), urlOf(visited), urlOf(edited), urlOf(old)}));
    EXPECT_EQ(XbelRecentItems::decodeApplications(contents),
        (QStringList {QStringLiteral("firefox"), QStringLiteral("gimp"), QStringLiteral("evince"), QStringLiteral("gedit")}));

    TemporaryHome home;
    const XbelRecentItems reader(home.paths);
    EXPECT_EQ(reader.file, home.path(QStringLiteral("data/recently-used.xbel")));
    EXPECT_TRUE(reader.documents().isEmpty()) << "no file yet";
    EXPECT_TRUE(reader.applications().isEmpty());
    writeFile(reader.file, contents);
    EXPECT_EQ(reader.documents(), (QList<QUrl> {urlOf(visited), urlOf(edited), urlOf(old)})) << "only files that still exist";
    EXPECT_EQ(reader.applications().size(), 4);
}

TEST(XbelRecentItemsTest, ADamagedFileGivesWhatCameBeforeTheDamage)
{
    const QByteArray first = xbelBookmark(QStringLiteral("file:///tmp/first.txt"), "2026-01-02T08:00:00Z", "2026-01-02T08:00:00Z",
        xbelApplication("gedit", "2026-01-02T08:00:00Z"));
    const QByteArray second = xbelBookmark(QStringLiteral("file:///tmp/second.txt"), "2026-01-03T08:00:00Z", "2026-01-03T08:00:00Z",
        xbelApplication("evince", "2026-01-03T08:00:00Z"));
    const QByteArray whole = xbel(first + second);
    struct Case {
        const char* name;
        QByteArray contents;
        QList<QUrl> documents;
        QStringList applications;
    };
    const Case cases[] = {
        {"cut inside the second bookmark", whole.left(whole.indexOf("evince")), {QUrl(QStringLiteral("file:///tmp/second.txt")), QUrl(QStringLiteral("file:///tmp/first.txt"))}, {QStringLiteral("gedit")}},
        {"broken markup after the first", xbel(first + "<bookmark href=\"file:///tmp/x\" <<>>" + second), {QUrl(QStringLiteral("file:///tmp/first.txt"))}, {QStringLiteral("gedit")}},
        {"no dates", xbel("<bookmark href=\"file:///tmp/b\"/><bookmark href=\"file:///tmp/a\" modified=\"never\"/>"), {QUrl(QStringLiteral("file:///tmp/b")), QUrl(QStringLiteral("file:///tmp/a"))}, {}},
        {"not XML", QByteArray("\x00\xff\x13garbage", 10), {}, {}},
        {"empty", QByteArray(), {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(XbelRecentItems::decodeDocuments(c.contents), c.documents);
        EXPECT_EQ(XbelRecentItems::decodeApplications(c.contents), c.applications);
    }
}
