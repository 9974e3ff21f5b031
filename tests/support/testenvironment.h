#pragma once

#include <QString>
#include <QTemporaryDir>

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

// Folder of the test sources, for committed fixtures.
QString sourceDir();

// Runs everything queued for later turns of the event loop, including what that work queues.
void settle(int turns = 10);

} // namespace TestSupport
