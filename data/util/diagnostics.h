#pragma once

#include <QLoggingCategory>
#include <QString>

// Diagnostic lines: the requests and replies of the backend, the engines' steps, the stores' and
// files' outcomes. They are never shown to the listener. A desktop program's output ends up in the
// session's journal, so they are written through the logging category "pellarin.diagnostics",
// whose debug messages are off unless asked for (QT_LOGGING_RULES="pellarin.diagnostics.debug=true",
// or the program's --verbose, which calls setDiagnosticsEnabled). Its warnings stay on.
Q_DECLARE_LOGGING_CATEGORY(lcDiagnostics)

// One diagnostic line (debug level), written only while the category's debug messages are on.
// Callers must not pass secrets (tokens, passwords, session keys): see HttpDiagnostics for masking.
// The password of an address in the line is masked here in any case.
void printDiagnostic(const QString &line);

// A failure the listener's journal should keep (warning level, on by default), masked the same way.
void printWarning(const QString &line);

// Turns the diagnostic lines on or off for this process (a later QT_LOGGING_RULES still wins).
void setDiagnosticsEnabled(bool enabled);
