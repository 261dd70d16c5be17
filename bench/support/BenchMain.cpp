#include "RunBenchmarks.h"

#include <QCoreApplication>

// Benchmarks run with an application object, as the code under measure expects one.
int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    return lumenfly::bench::runBenchmarks(argc, argv);
}
