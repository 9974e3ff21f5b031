#pragma once

// What the benchmark drivers (scripts/bench/startup/driver.cpp, tools/pellarin-browse-bench) share:
// a monotonic clock, a process's resident memory and mapped libraries, and an event loop turned by
// hand, since each drives its steps one after the other outside QCoreApplication::exec().
// Header-only, so the start-up driver, built apart from the project, takes it as it is.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSet>
#include <QThread>
#include <ctime>
#include <functional>

namespace BenchLoop {

inline double monotonicMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

// The resident memory of the process `pid` in MiB, from /proc; -1 when it cannot be read.
inline double rssMiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return -1;
}

// How many shared libraries the process `pid` has mapped (distinct files named *.so*), from /proc;
// -1 when it cannot be read.
inline int sharedLibraryCount(qint64 pid)
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    if (!maps.open(QIODevice::ReadOnly))
        return -1;
    QSet<QByteArray> files;
    for (const QByteArray &line : maps.readAll().split('\n')) {
        const qsizetype path = line.indexOf('/');
        if (path < 0)
            continue;
        const QByteArray file = line.mid(path);
        if (file.mid(file.lastIndexOf('/')).contains(".so"))
            files.insert(file);
    }
    return int(files.size());
}

// Turns the event loop until `condition` holds (true) or `timeoutMs` have passed (false). Objects
// deleted later go as the application's own event loop would let them.
inline bool waitFor(const std::function<bool()> &condition, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::msleep(1);
    }
    return true;
}

// Turns the event loop for `seconds`.
inline void settle(double seconds)
{
    waitFor([] { return false; }, int(seconds * 1000));
}

} // namespace BenchLoop
