#pragma once

#include <QByteArray>

namespace lumenfly::test {

// The same bookmark with a device no mounted file system has, as if it was made on a volume
// that is not attached now. Knows our bookmark layout: five bytes of header, then the device.
inline QByteArray onUnmountedVolume(QByteArray bookmark)
{
    constexpr qsizetype deviceOffset = 5;
    for (qsizetype i = 0; i < 8; ++i)
        bookmark[deviceOffset + i] = char(0xfe);
    return bookmark;
}

} // namespace lumenfly::test
