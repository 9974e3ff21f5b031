#include "tests/support/capturedoutput.h"

#include <cstdio>
#include <unistd.h>

namespace TestSupport {

CapturedOutput::CapturedOutput()
{
    if (!m_file.open())
        return;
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

} // namespace TestSupport
