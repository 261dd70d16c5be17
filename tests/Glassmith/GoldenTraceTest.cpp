#include "ScenarioRunner.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Each scenario beside its trace; a changed trace is either a fault or a golden file to renew
// with `glassmith-sim scenario.json > scenario.trace`.
TEST(GoldenTraceTest, ScenariosReplayTheirTraces)
{
    const QDir folder(QStringLiteral(GLASSMITH_GOLDEN_DIR));
    const auto scenarios = folder.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name);
    ASSERT_FALSE(scenarios.isEmpty());
    for (const auto& name : scenarios) {
        SCOPED_TRACE(name.toStdString());
        const auto scenario = nlohmann::json::parse(contents(folder.filePath(name)).toStdString());
        const auto trace = glassmith::sim::runScenario(scenario);
        ASSERT_TRUE(trace) << trace.error().toStdString();
        const auto expected = contents(folder.filePath(name.chopped(5) + QStringLiteral(".trace")));
        EXPECT_EQ(trace->toStdString(), expected.toStdString());
    }
}

TEST(GoldenTraceTest, AMalformedScenarioSaysWhatIsWrong)
{
    const auto unknownApp = glassmith::sim::runScenario(nlohmann::json::parse(R"({"actions": [{"do": "discoverAll", "app": "Nope"}]})"));
    ASSERT_FALSE(unknownApp);
    EXPECT_EQ(unknownApp.error(), QStringLiteral("no application \"Nope\""));
    EXPECT_FALSE(glassmith::sim::runScenario(nlohmann::json::array()));
}

} // namespace
