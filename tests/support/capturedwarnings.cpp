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
    previousHandler = qInstallMessageHandler(capture);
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
