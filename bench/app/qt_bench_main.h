#pragma once

#include <QApplication>
#include <benchmark/benchmark.h>

#include <functional>

namespace norvail::bench {

// The body of a widget benchmark's main: a QApplication on the offscreen platform (unless the
// environment names another), `prepare` (fonts, colour scheme) once it exists, then every
// benchmark the command line selects.
inline int runWidgetBenchmarks(int argc, char** argv, const std::function<void()>& prepare = {})
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    if (prepare)
        prepare();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace norvail::bench
