#include "data/util/diagnostics.h"

#include <cstdio>
#include <mutex>

void printDiagnostic(const QString &line)
{
    static std::mutex outputMutex;
    const QByteArray bytes = line.toUtf8();
    std::lock_guard lock(outputMutex);
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}
