#include "data/util/diagnostics.h"

#include "data/net/httpdiagnostics.h"

#include <cstdio>
#include <mutex>

void printDiagnostic(const QString &line)
{
    static std::mutex outputMutex;
    // The last guard for a stream or link address with a password in it, wherever it is printed from.
    const QByteArray bytes = HttpDiagnostics::maskedAddresses(line).toUtf8();
    std::lock_guard lock(outputMutex);
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}
