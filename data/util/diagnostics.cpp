#include "data/util/diagnostics.h"

#include "data/net/httpdiagnostics.h"

Q_LOGGING_CATEGORY(lcDiagnostics, "pellarin.diagnostics", QtWarningMsg)

void printDiagnostic(const QString &line)
{
    // Masking a whole reply costs something: only when the line is written.
    if (!lcDiagnostics().isDebugEnabled())
        return;
    // The last guard for a stream or link address with a password in it, wherever it is printed from.
    qCDebug(lcDiagnostics).noquote() << HttpDiagnostics::maskedAddresses(line);
}

void printWarning(const QString &line)
{
    qCWarning(lcDiagnostics).noquote() << HttpDiagnostics::maskedAddresses(line);
}

void setDiagnosticsEnabled(bool enabled)
{
    QLoggingCategory::setFilterRules(enabled ? QStringLiteral("pellarin.diagnostics.debug=true")
                                             : QStringLiteral("pellarin.diagnostics.debug=false"));
}
