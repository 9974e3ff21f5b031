#pragma once

#include <QByteArray>
#include <QStandardPaths>
#include <QString>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

// An X server of this test's own (Xvfb, on a display number it picks itself), for what only shows on
// X11: the outside-click watch, Qt's X11 platform. Make it in main(), before the application object
// (so it starts without one), and then the application: it points DISPLAY at the new server and
// QT_QPA_PLATFORM at "xcb".
class PrivateXServer
{
public:
    PrivateXServer()
    {
        const QByteArray server = QStandardPaths::findExecutable(QStringLiteral("Xvfb")).toLocal8Bit();
        int displayPipe[2];
        if (server.isEmpty() || ::pipe(displayPipe) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            // The server writes its display's number to the pipe once it listens.
            ::close(displayPipe[0]);
            const int quiet = ::open("/dev/null", O_WRONLY);
            ::dup2(quiet, STDERR_FILENO);
            const QByteArray displayFd = QByteArray::number(displayPipe[1]);
            ::execl(server.constData(), "Xvfb", "-displayfd", displayFd.constData(), "-screen", "0",
                    "1280x800x24", "-nolisten", "tcp", static_cast<char *>(nullptr));
            ::_exit(127);
        }
        ::close(displayPipe[1]);
        QByteArray number;
        pollfd reading{displayPipe[0], POLLIN, 0};
        char byte = 0;
        while (m_pid > 0 && ::poll(&reading, 1, 20000) > 0 && ::read(displayPipe[0], &byte, 1) == 1 &&
               byte != '\n')
            number.append(byte);
        ::close(displayPipe[0]);
        if (number.isEmpty())
            return;
        m_display = QStringLiteral(":") + QString::fromLatin1(number);
        qputenv("DISPLAY", m_display.toUtf8());
        qputenv("QT_QPA_PLATFORM", "xcb");
    }
    ~PrivateXServer()
    {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
    }
    PrivateXServer(const PrivateXServer &) = delete;
    PrivateXServer &operator=(const PrivateXServer &) = delete;

    bool isRunning() const { return !m_display.isEmpty(); }

private:
    pid_t m_pid = -1;
    QString m_display;
};
