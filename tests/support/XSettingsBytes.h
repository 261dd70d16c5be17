/*
 * Builds a settings buffer in either byte order: a 12-byte header, then one record for each
 * chained call. Each record goes through header(), which also counts it, and done() returns a copy
 * with that count filled in.
 */
#pragma once

#include <QByteArray>
#include <QtEndian>

#include <cstdint>

namespace lumenfly::test {

// The bytes a settings manager such as gnome-settings-daemon or xfsettsd leaves on its window.
class XSettingsBytes {
public:
    explicit XSettingsBytes(bool isBigEndian) : isBigEndian(isBigEndian)
    {
        bytes.append(char(isBigEndian ? 1 : 0));
        bytes.append(3, '\0');
        card32(7); // serial
        card32(0); // settings, counted at the end
    }

    XSettingsBytes& integer(const QByteArray& name, std::uint32_t value)
    {
        header(0, name);
        card32(value);
        return *this;
    }
    XSettingsBytes& text(const QByteArray& name, const QByteArray& value)
    {
        header(1, name);
        card32(value.size());
        padded(value);
        return *this;
    }
    // Four 16-bit channels of 0x7f7f each, which read the same in both byte orders.
    XSettingsBytes& color(const QByteArray& name)
    {
        header(2, name);
        bytes.append(8, '\x7f');
        return *this;
    }
    QByteArray done() const
    {
        QByteArray result = bytes;
        // The count sits at offset 8, after the order byte, its 3 bytes of padding and the 4-byte
        // serial.
        if (isBigEndian)
            qToBigEndian(count, result.data() + 8);
        else
            qToLittleEndian(count, result.data() + 8);
        return result;
    }

private:
    void header(char type, const QByteArray& name)
    {
        ++count;
        bytes.append(type);
        // With this filler byte, the type and the 16-bit name length make up 4 bytes.
        bytes.append('\0');
        char length[2];
        if (isBigEndian)
            qToBigEndian(quint16(name.size()), length);
        else
            qToLittleEndian(quint16(name.size()), length);
        bytes.append(length, 2);
        padded(name);
        card32(3); // last change
    }
    void card32(std::uint32_t value)
    {
        char data[4];
        if (isBigEndian)
            qToBigEndian(value, data);
        else
            qToLittleEndian(value, data);
        bytes.append(data, 4);
    }
    // Fills up to a multiple of 4 with zeros: 5 bytes gain 3, while 8 gain none because of the
    // outer remainder. The length written beforehand leaves the padding out.
    void padded(const QByteArray& value)
    {
        bytes.append(value);
        bytes.append((4 - value.size() % 4) % 4, '\0');
    }

    bool isBigEndian;
    QByteArray bytes;
    std::uint32_t count = 0;
};

} // namespace lumenfly::test
