#pragma once

#include <QByteArray>
#include <QStringList>
#include <QTemporaryFile>
#include <functional>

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

// Runs `work` with standard output and standard error captured, and gives what it wrote. Check
// QTest::currentTestFailed() afterwards: a failed check inside `work` only ends `work`.
QByteArray printedBy(const std::function<void()> &work);

// The diagnostic lines (debug and warnings of the category "pellarin.diagnostics") written while it
// lives, each as written, with the lines turned on meanwhile (as --verbose does). They are kept out
// of the test's log; other messages go on to the handler that was in place. One at a time.
class CapturedDiagnostics
{
public:
    CapturedDiagnostics();
    ~CapturedDiagnostics();

    CapturedDiagnostics(const CapturedDiagnostics &) = delete;
    CapturedDiagnostics &operator=(const CapturedDiagnostics &) = delete;

    // Every line so far (a line with line breaks stays one entry); read it once the work is done.
    QStringList lines() const { return m_lines; }
    // The lines joined with line breaks.
    QString text() const { return m_lines.join(QLatin1Char('\n')); }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message);

    QStringList m_lines;
    QtMessageHandler m_previous = nullptr;
    bool m_wereEnabled = false;
};

} // namespace TestSupport
