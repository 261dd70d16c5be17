#include "plugins/PluginInterval.h"

#include <gtest/gtest.h>

#include <QString>

using namespace lumenfly;

TEST(PluginIntervalTest, ReadsTheIntervalFromTheFileName)
{
    struct Case {
        const char* fileName;
        double seconds;
    };
    const Case cases[] = {
        {"my-plugin.30s.sh", 30},
        {"my-plugin.5m.sh", 300},
        {"my-plugin.2h.py", 7200},
        {"my-plugin.1d.rb", 86400},
        {"my-plugin.sh", 60},
        {"my-plugin.5s.sh", 10},
        {"my-plugin.0m.sh", 60},
        {"my-plugin.5M.sh", 60},
        // The name splits at every dot, so a fraction leaves only its last digits as the interval.
        {"my-plugin.1.5m.sh", 300},
        {"my-plugin.m.sh", 60},
        {"my-plugin.-5m.sh", 60},
        {"my-plugin.+2m.sh", 120},
        {"my-plugin.30s", 60},
        {".30s.sh", 30},
        {"a..sh", 60},
        // Past the 64-bit range the number does not read; within it the product stays finite.
        {"my-plugin.99999999999999999999s.sh", 60},
        {"my-plugin.9223372036854775807d.sh", 9223372036854775807.0 * 86400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fileName);
        EXPECT_EQ(PluginInterval::fromFileName(QString::fromUtf8(c.fileName)).seconds, c.seconds);
    }
}

TEST(PluginIntervalTest, ParseRejectsWhatIsNoInterval)
{
    for (const char* text : {"", "s", "10", "10x", "10 s", "0s", "1.5m", " 5m"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(PluginInterval::parse(QString::fromUtf8(text)), std::nullopt);
    }
    EXPECT_EQ(PluginInterval::parse(u"10s"), PluginInterval {10});
}
