#pragma once

#include <QStringList>

namespace TestSupport {

// Qt's warnings, criticals and fatal messages while a test runs, so a test can require that there
// were none. Messages still go on to the handler that was in place before install().
struct CapturedWarnings
{
    static void install();
    // Puts the handler back that was in place before install().
    static void uninstall();
    static QStringList &list();
    // Every captured message, one a line, for a failure's text.
    static QString text();
};

} // namespace TestSupport
