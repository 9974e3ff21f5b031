/*
 * Sends the process's standard output and error into a temporary file while a CapturedOutput
 * lives, and diverts the diagnostic category's Qt messages into the single live
 * CapturedDiagnostics. restore() puts the saved descriptors back and reads the file once;
 * takeText() and the destructor both reach it, and printedBy() wraps a call in that span.
 */
#include "tests/support/capturedoutput.h"

#include "data/util/diagnostics.h"

#include <cstdio>
#include <mutex>
#include <unistd.h>

namespace TestSupport {

CapturedOutput::CapturedOutput()
{
    // Without the file nothing is redirected and m_savedOut stays -1, so restore() does nothing
    // and takeText() gives empty text.
    if (!m_file.open())
        return;
    // Flushing first keeps text buffered before the capture from landing in the file.
    std::fflush(stdout);
    std::fflush(stderr);
    m_savedOut = ::dup(STDOUT_FILENO);
    m_savedErr = ::dup(STDERR_FILENO);
    ::dup2(m_file.handle(), STDOUT_FILENO);
    ::dup2(m_file.handle(), STDERR_FILENO);
}

CapturedOutput::~CapturedOutput()
{
    restore();
}

void CapturedOutput::restore()
{
    // The -1 guard makes the restore run once; later calls keep the first m_text.
    if (m_savedOut < 0)
        return;
    std::fflush(stdout);
    std::fflush(stderr);
    ::dup2(m_savedOut, STDOUT_FILENO);
    ::dup2(m_savedErr, STDERR_FILENO);
    ::close(m_savedOut);
    ::close(m_savedErr);
    m_savedOut = m_savedErr = -1;
    m_file.seek(0);
    m_text = m_file.readAll();
}

QByteArray CapturedOutput::takeText()
{
    restore();
    return m_text;
}

namespace {

CapturedDiagnostics *activeCapture = nullptr;
QtMessageHandler previousHandler = nullptr;
// Engines write their lines from threads of their own.
std::mutex captureMutex;

} // namespace

CapturedDiagnostics::CapturedDiagnostics()
    : m_wereEnabled(lcDiagnostics().isDebugEnabled())
{
    Q_ASSERT(!activeCapture);
    activeCapture = this;
    // The static handler reaches this object through activeCapture, and previousHandler lets it
    // forward every other message.
    m_previous = qInstallMessageHandler(&CapturedDiagnostics::handle);
    previousHandler = m_previous;
    setDiagnosticsEnabled(true);
}

CapturedDiagnostics::~CapturedDiagnostics()
{
    setDiagnosticsEnabled(m_wereEnabled);
    qInstallMessageHandler(m_previous);
    activeCapture = nullptr;
    previousHandler = nullptr;
}

void CapturedDiagnostics::handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (activeCapture && context.category &&
        qstrcmp(context.category, lcDiagnostics().categoryName()) == 0) {
        std::lock_guard lock(captureMutex);
        activeCapture->m_lines.append(message);
        return;
    }
    if (previousHandler)
        previousHandler(type, context, message);
}

QByteArray printedBy(const std::function<void()> &work)
{
    CapturedOutput output;
    work();
    return output.takeText();
}

} // namespace TestSupport
