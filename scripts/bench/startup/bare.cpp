// The floor of the stack: a Qt Quick application that only shows an empty window of the popover's
// size. It prints "bare-first-frame <monotonic ms>" when the window has drawn.
#include <QGuiApplication>
#include <QQuickWindow>
#include <cstdio>
#include <ctime>

int main(int argc, char *argv[])
{
    QGuiApplication application(argc, argv);
    QQuickWindow window;
    window.resize(400, 655);
    bool printed = false;
    QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&printed] {
        if (printed)
            return;
        printed = true;
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        std::printf("bare-first-frame %.3f\n", now.tv_sec * 1000.0 + now.tv_nsec / 1e6);
        std::fflush(stdout);
    });
    window.show();
    return QGuiApplication::exec();
}
