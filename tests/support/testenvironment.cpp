#include "tests/support/testenvironment.h"

#include <QCoreApplication>
#include <QDir>

namespace TestSupport {

IsolatedHome::IsolatedHome()
{
    QDir(m_dir.path()).mkpath("config");
    QDir(m_dir.path()).mkpath("data");
    QDir(m_dir.path()).mkpath("cache");
    qputenv("XDG_CONFIG_HOME", configHome().toUtf8());
    qputenv("XDG_DATA_HOME", dataHome().toUtf8());
    qputenv("XDG_CACHE_HOME", (m_dir.path() + "/cache").toUtf8());
}

QString IsolatedHome::configHome() const
{
    return m_dir.path() + "/config";
}

QString IsolatedHome::dataHome() const
{
    return m_dir.path() + "/data";
}

QString sourceDir()
{
    return qEnvironmentVariable("PELLARIN_TEST_SOURCE_DIR");
}

void settle(int turns)
{
    for (int turn = 0; turn < turns; ++turn) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

} // namespace TestSupport
