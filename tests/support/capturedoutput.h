#pragma once

#include <QByteArray>
#include <QTemporaryFile>

namespace TestSupport {

// Captures everything the process writes to standard output and standard error (printf, Qt's
// messages, among them the diagnostic lines while their category is on: setDiagnosticsEnabled())
// between construction and takeText(), by pointing both file descriptors at a temporary file.
// Nothing reaches the terminal meanwhile, so keep the captured span short and report failures
// after takeText().
class CapturedOutput
{
public:
    CapturedOutput();
    ~CapturedOutput();

    CapturedOutput(const CapturedOutput &) = delete;
    CapturedOutput &operator=(const CapturedOutput &) = delete;

    // Restores both descriptors and gives what was written; later calls give the same text.
    QByteArray takeText();

private:
    void restore();

    QTemporaryFile m_file;
    int m_savedOut = -1;
    int m_savedErr = -1;
    QByteArray m_text;
};

} // namespace TestSupport
