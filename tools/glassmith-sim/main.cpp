/*
 * Command-line front end that parses one JSON file, runs it as a scenario and prints the trace to
 * stdout; errors go to stderr, with exit code 2 for bad input and 1 for a failed scenario.
 */
#include "ScenarioRunner.h"

#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: glassmith-sim <scenario.json>\n");
        return 2;
    }
    QFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 2;
    }
    // With exceptions turned off, malformed text, including an empty file, yields a discarded
    // value instead of throwing.
    const auto scenario = nlohmann::json::parse(file.readAll().toStdString(), nullptr, false);
    if (scenario.is_discarded()) {
        std::fprintf(stderr, "%s is not JSON\n", argv[1]);
        return 2;
    }
    const auto trace = glassmith::sim::runScenario(scenario);
    if (!trace) {
        std::fprintf(stderr, "%s\n", qPrintable(trace.error()));
        return 1;
    }
    // fputs adds no newline, so the trace must carry its own.
    std::fputs(trace->toUtf8().constData(), stdout);
    return 0;
}
