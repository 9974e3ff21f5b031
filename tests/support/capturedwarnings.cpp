#include "tests/support/capturedwarnings.h"

namespace TestSupport {
namespace {

QtMessageHandler previousHandler = nullptr;

void capture(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg)
        CapturedWarnings::list().append(message);
    if (previousHandler)
        previousHandler(type, context, message);
}

} // namespace

void CapturedWarnings::install()
{
    // A test that failed before its uninstall() leaves the handler in place: installed again, it
    // must not become its own previous handler.
    const QtMessageHandler previous = qInstallMessageHandler(capture);
    if (previous != capture)
        previousHandler = previous;
}

void CapturedWarnings::uninstall()
{
    qInstallMessageHandler(previousHandler);
    previousHandler = nullptr;
}

QStringList &CapturedWarnings::list()
{
    static QStringList warnings;
    return warnings;
}

QString CapturedWarnings::text()
{
    return list().join(QLatin1Char('\n'));
}

} // namespace TestSupport
