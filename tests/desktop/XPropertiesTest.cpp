/*
 * Writes raw property values of a chosen type, format and length to a window on the test's X
 * server and checks what the XProperties decoders make of them. The `shown` overloads turn each
 * decoder's result into a string, so one table can compare numbers, lists, text and class pairs
 * alike, with "absent" for an empty optional. A second test checks that a missing property and a
 * destroyed window both read as nothing, and that no error is left in the connection's event
 * queue.
 */
#include "DesktopTest.h"
#include "XTestWindow.h"

#include "platform/x11/XProperties.h"
#include "platform/x11/XcbPointer.h"

#include <functional>

namespace lumenfly::test {
namespace {

using XPropertiesTest = DesktopTest;

QString shown(const std::optional<std::uint32_t>& value)
{
    return value ? QString::number(*value) : QStringLiteral("absent");
}

// An empty list gives an empty string, not "absent", so the table can tell a well-formed property
// without items from a rejected one.
QString shown(const std::optional<std::vector<std::uint32_t>>& values)
{
    if (!values)
        return QStringLiteral("absent");
    QStringList items;
    for (const auto value : *values)
        items.append(QString::number(value));
    return items.join(u',');
}

// The quotes keep an empty title, shown as "", apart from an absent one.
QString shown(const std::optional<QString>& text)
{
    return text ? QStringLiteral("\"%1\"").arg(*text) : QStringLiteral("absent");
}

// The bar stays even when one half is empty, so "term|" and "|Term" tell which half was missing.
QString shown(const std::optional<WmClass>& wmClass)
{
    return wmClass ? QStringLiteral("%1|%2").arg(wmClass->instanceName, wmClass->className) : QStringLiteral("absent");
}

// What clients may leave in their properties, and what the backend must make of it.
TEST_F(XPropertiesTest, DecodesOnlyWellFormedValues)
{
    XTestWindow window(server().displayName());
    const XConnection& connection = server().connection();
    const XAtoms& atoms = connection.atoms();
    // An atom of the test's own, which every case below writes and reads in turn.
    const xcb_atom_t property = connection.internAtoms({QStringLiteral("LUMENFLY_TEST_PROPERTY")}).front();

    using Decode = std::function<QString(const std::optional<XProperty>&)>;
    const Decode cardinal = [](const auto& value) { return shown(XProperties::cardinal(value)); };
    const Decode cardinals = [](const auto& value) { return shown(XProperties::cardinals(value)); };
    const Decode windows = [](const auto& value) { return shown(XProperties::windows(value)); };
    const Decode atomList = [](const auto& value) { return shown(XProperties::atoms(value)); };
    // UTF8_STRING is no predefined atom: the server assigns its number at run time, so the decoder
    // has to be given it. STRING and CARDINAL are fixed constants.
    const Decode utf8 = [&](const auto& value) { return shown(XProperties::utf8Text(value, atoms.utf8String)); };
    const Decode latin1 = [](const auto& value) { return shown(XProperties::latin1Text(value)); };
    const Decode wmClass = [](const auto& value) { return shown(XProperties::wmClass(value)); };

    // Serves as cardinals, windows and atoms alike. The server stores property data without
    // checking it, so 4242 need not be a window that exists.
    const std::uint32_t numbers[] = {4242, 7};
    // Two 16-bit items fill four bytes, as many as one 32-bit cardinal, so the byte count alone
    // cannot give the wrong format away.
    const std::uint16_t shortNumbers[] = {4242, 0};
    // Property reads are measured in units of four bytes, so this is one unit past the limit.
    const QByteArray oversized(XProperties::lengthLimit + 4, 'x');
    // Exactly at the limit, where the value must still arrive whole.
    const QByteArray atLimit(XProperties::lengthLimit, '\0');

    // `count` is in items of `format` bits, not in bytes: `numbers` with format 32 and count 2 is
    // eight bytes, "4242" with format 8 and count 4 is four.
    struct Case {
        const char* name;
        xcb_atom_t type;
        std::uint8_t format;
        const void* data;
        std::uint32_t count;
        Decode decode;
        QString expected;
    };
    // Some literals are split, as in "\x9f" "e", because a hex escape would otherwise swallow the
    // letter after it. Counts are given by hand since the data may hold NULs: "a\0b\0c\0" counts
    // 6.
    const Case cases[] = {
        {"one cardinal", XCB_ATOM_CARDINAL, 32, numbers, 1, cardinal, QStringLiteral("4242")},
        {"cardinal typed as a string", XCB_ATOM_STRING, 8, "4242", 4, cardinal, QStringLiteral("absent")},
        {"cardinal in 16 bits", XCB_ATOM_CARDINAL, 16, shortNumbers, 2, cardinal, QStringLiteral("absent")},
        {"two cardinals where one belongs", XCB_ATOM_CARDINAL, 32, numbers, 2, cardinal, QStringLiteral("absent")},
        {"no cardinal at all", XCB_ATOM_CARDINAL, 32, numbers, 0, cardinal, QStringLiteral("absent")},
        {"cardinal list", XCB_ATOM_CARDINAL, 32, numbers, 2, cardinals, QStringLiteral("4242,7")},
        {"empty cardinal list", XCB_ATOM_CARDINAL, 32, numbers, 0, cardinals, QString()},
        {"window list typed as atoms", XCB_ATOM_ATOM, 32, numbers, 2, windows, QStringLiteral("absent")},
        {"atom list typed as windows", XCB_ATOM_WINDOW, 32, numbers, 2, atomList, QStringLiteral("absent")},
        {"window list", XCB_ATOM_WINDOW, 32, numbers, 2, windows, QStringLiteral("4242,7")},
        {"utf-8 title", atoms.utf8String, 8, "Gr\xc3\xbc\xc3\x9f" "e\0", 7, utf8, QStringLiteral("\"Grüße\"")},
        {"invalid utf-8 title", atoms.utf8String, 8, "a\xff\xfe" "b", 4, utf8, QStringLiteral("\"a\uFFFD\uFFFDb\"")},
        {"utf-8 title typed as a string", XCB_ATOM_STRING, 8, "title", 5, utf8, QStringLiteral("absent")},
        {"utf-8 title in 32 bits", atoms.utf8String, 32, numbers, 2, utf8, QStringLiteral("absent")},
        {"latin-1 title", XCB_ATOM_STRING, 8, "Caf\xe9", 4, latin1, QStringLiteral("\"Café\"")},
        {"class and instance", XCB_ATOM_STRING, 8, "term\0Term\0", 10, wmClass, QStringLiteral("term|Term")},
        {"instance only, cut short", XCB_ATOM_STRING, 8, "term", 4, wmClass, QStringLiteral("term|")},
        {"class only", XCB_ATOM_STRING, 8, "\0Term", 5, wmClass, QStringLiteral("|Term")},
        {"class with trailing junk", XCB_ATOM_STRING, 8, "a\0b\0c\0", 6, wmClass, QStringLiteral("a|b")},
        {"class typed as cardinals", XCB_ATOM_CARDINAL, 32, numbers, 2, wmClass, QStringLiteral("absent")},
        {"text over the limit", XCB_ATOM_STRING, 8, oversized.constData(), std::uint32_t(oversized.size()), latin1,
            QStringLiteral("absent")},
        {"cardinals up to the limit", XCB_ATOM_CARDINAL, 32, atLimit.constData(), std::uint32_t(atLimit.size() / 4),
            [](const auto& value) {
                // Shows only the number of items; joining them all would give a huge string of
                // zeros.
                const auto values = XProperties::cardinals(value);
                return values ? QString::number(values->size()) : QStringLiteral("absent");
            },
            QString::number(XProperties::lengthLimit / 4)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        window.setProperty(property, c.type, c.format, c.data, c.count);
        // Compared as std::string so that a failure prints readable text.
        EXPECT_EQ(c.decode(XProperties::read(connection, window.id(), property)).toStdString(), c.expected.toStdString());
    }
}

TEST_F(XPropertiesTest, AMissingPropertyOrWindowIsAbsentWithoutAnErrorEvent)
{
    const XConnection& connection = server().connection();
    std::optional<xcb_window_t> gone;
    {
        XTestWindow window(server().displayName());
        // Set so that the name's absence further down can only come from the window being gone.
        window.setText(connection.atoms().netWmName, connection.atoms().utf8String, "here");
        EXPECT_FALSE(XProperties::read(connection, window.id(), connection.atoms().netWmPid));
        gone = window.id();
        window.destroy();
    }
    // The server answers a request for a destroyed window with an error, which the read has to
    // turn into an absent value.
    EXPECT_FALSE(XProperties::read(connection, *gone, connection.atoms().netWmName));

    // An error must reach the reader, not wait in the event queue for whoever reads events next.
    while (const XcbPointer<xcb_generic_event_t> event {xcb_poll_for_event(connection.handle())})
        EXPECT_NE(event->response_type, 0) << "error code " << int(reinterpret_cast<xcb_generic_error_t*>(event.get())->error_code);
}

} // namespace
} // namespace lumenfly::test
