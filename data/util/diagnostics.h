#pragma once

#include <QString>

// Diagnostic lines go to standard output, one line per call; they are never shown to the listener.
// Callers must not pass secrets (tokens, passwords, session keys): see HttpDiagnostics for masking.
// The password of an address in the line is masked here in any case.
void printDiagnostic(const QString &line);
