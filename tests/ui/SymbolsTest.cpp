/*
 * Reads the symbol table from disk and checks that its names are bundled and draw in the requested
 * colour, while names outside the set give null pixmaps and icons.
 */
#include "ui/Symbols.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QRegularExpression>

using namespace lumenfly;

namespace {

// Every name the table maps, as the refresh script reads it.
QStringList tableNames()
{
    QFile table(QStringLiteral(LUMENFLY_SYMBOL_TABLE));
    // A failed open does not stop the helper; it yields an empty list, which the caller's
    // assertion catches.
    EXPECT_TRUE(table.open(QIODevice::ReadOnly));
    QStringList names;
    for (const QByteArray& line : table.readAll().split('\n')) {
        // The name is the text before the first tab, or the whole line when it has none.
        if (!line.isEmpty() && !line.startsWith('#'))
            names.append(QString::fromUtf8(line.split('\t').front()));
    }
    return names;
}

} // namespace

TEST(Symbols, EveryNameOfTheTableIsBundledAndDraws)
{
    const QStringList names = tableNames();
    ASSERT_FALSE(names.isEmpty());
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        ASSERT_TRUE(Symbols::exists(name));
        const QImage drawn = Symbols::pixmap(name, 16, Qt::red, 2.0).toImage();
        // Sixteen logical pixels at a ratio of 2.0 make 32 device pixels a side.
        ASSERT_EQ(drawn.size(), QSize(32, 32));
        int red = 0;
        int other = 0;
        for (int y = 0; y < drawn.height(); ++y) {
            for (int x = 0; x < drawn.width(); ++x) {
                // The colour comes back without alpha multiplied in, so half-transparent edge
                // pixels must read as red too.
                const QColor pixel = drawn.pixelColor(x, y);
                if (pixel.alpha() == 0)
                    continue;
                (pixel.red() > 200 && pixel.green() < 40 && pixel.blue() < 40 ? red : other) += 1;
            }
        }
        EXPECT_GT(red, 10) << "the symbol draws in the colour asked for";
        EXPECT_EQ(other, 0);
    }
}

TEST(Symbols, ANameOutsideTheSetDrawsNothing)
{
    for (const QString& name : {QStringLiteral("no.such.symbol"), QString(), QStringLiteral("../strings/en")}) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_FALSE(Symbols::exists(name));
        EXPECT_TRUE(Symbols::pixmap(name, 16, Qt::black).isNull());
        EXPECT_TRUE(Symbols::icon(name).isNull());
    }
    // A known name must give an icon, or the null checks above would prove nothing.
    EXPECT_FALSE(Symbols::icon(QStringLiteral("folder")).isNull());
}
