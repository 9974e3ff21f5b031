#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

namespace TestSupport {

// Points the XDG config, data and cache folders at a fresh temporary folder, so settings,
// the local store and files written by the code under test never touch the real home.
// Call it in initTestCase(), before anything creates a process-wide singleton.
class IsolatedHome
{
public:
    IsolatedHome();

    QString path() const { return m_dir.path(); }
    QString configHome() const;
    QString dataHome() const;

private:
    QTemporaryDir m_dir;
};

// The environment for a run of the built program in a home of its own: HOME is `home`, with config,
// cache and runtime folders below it (the caller makes the runtime folder), the data folder at
// `dataHome`, offscreen windows, the null audio output, the in-memory keychain and the given backend.
QProcessEnvironment programEnvironment(const QString &home, const QString &dataHome, const QUrl &backendUrl);

// Runs this test's own program again, with `environment` and no arguments, for what must happen in a
// process of its own (a quit at a chosen moment). Empty when the child ended by itself with exit code
// 0 within `timeoutMs`; otherwise how it ended, with the end of what it printed to standard error.
QString failureOfChildRun(const QProcessEnvironment &environment, int timeoutMs);

// Folder of the test sources, for committed fixtures.
QString sourceDir();

// Runs everything queued for later turns of the event loop, including what that work queues.
void settle(int turns = 10);

} // namespace TestSupport
