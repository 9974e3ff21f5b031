/*
 * Prints start-up milestones on the monotonic clock and reads the further trace switches, each of
 * which counts only when PELLARIN_TRACE_STARTUP is 1.
 */
#include "app/shell/startuptrace.h"

#include <QString>
#include <QtGlobal>
#include <cstdio>
#include <ctime>

namespace StartupTrace {

void mark(const char *name)
{
    // Read once, at the first mark: changing the environment later does not turn marks on or off.
    static const bool enabled = qEnvironmentVariableIntValue("PELLARIN_TRACE_STARTUP") == 1;
    if (!enabled)
        return;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Seconds and nanoseconds as one count, e.g. 12 s and 345678000 ns give 12345.678 ms.
    const double milliseconds =
        static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
    std::printf("pellarin-trace %s %.3f\n", name, milliseconds);
    std::fflush(stdout);
}

void mark(const QByteArray &name)
{
    mark(name.constData());
}

double tabWalkDelay()
{
    if (qEnvironmentVariableIntValue("PELLARIN_TRACE_STARTUP") != 1)
        return -1;
    bool ok = false;
    const double seconds = qEnvironmentVariable("PELLARIN_TRACE_TABS").toDouble(&ok);
    return ok && seconds >= 0 ? seconds : -1;
}

bool videoAtFirstPlay()
{
    return qEnvironmentVariableIntValue("PELLARIN_TRACE_STARTUP") == 1 &&
           qEnvironmentVariableIntValue("PELLARIN_TRACE_VIDEO_AT_PLAY") == 1;
}

} // namespace StartupTrace
