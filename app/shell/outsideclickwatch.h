#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QPoint>
#include <memory>

// Sees presses of a mouse button anywhere on the desktop while it runs: on the panel, on the empty
// desktop, in other programs' windows, which take no focus from the popover and so go unnoticed by
// the window itself. On X11 it reads the input extension's raw button events on the root window,
// which any client may select without taking the pointer from anyone; where there is no X11 server
// it sees nothing, and the popover closes only when another window takes the focus. Make it at start,
// with the application object: it looks up what it needs from X11's libraries then.
class OutsideClickWatch : public QObject, public QAbstractNativeEventFilter
{
    Q_OBJECT

public:
    explicit OutsideClickWatch(QObject *parent = nullptr);
    ~OutsideClickWatch() override;

    // Whether this desktop lets presses be seen (known once it has run).
    bool isAvailable() const;
    bool isRunning() const { return m_running; }
    void setRunning(bool running);

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

signals:
    // A primary, middle or secondary button went down at `position` (screen coordinates); the
    // wheel's steps are no presses.
    void pressed(QPoint position);

private:
    struct X11;
    std::unique_ptr<X11> m_x11;
    bool m_triedX11 = false;
    bool m_running = false;
};
