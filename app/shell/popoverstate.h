#pragma once

#include "data/settings/radiouserdefaults.h"

#include <QObject>
#include <functional>

class ClockTimer;
class ViewClock;

// Whether the popover is shown, and the rules that open and close it apart from the click routing:
// the watch for clicks into other applications (the "monitor"), the second close 0.6 s after such a
// click, the reopening 0.5 s after the interface style turns to the system's, and the short time
// after an outside close in which a click on the status item counts as the closing click (the click
// on the status item is itself what took the activation away).
//
// The host shows and hides the window on shownChanged and places it again on presented.
class PopoverState : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool shown READ isShown NOTIFY shownChanged)
    Q_PROPERTY(bool monitorRunning READ isMonitorRunning NOTIFY monitorRunningChanged)

public:
    static constexpr double secondCloseDelay = 0.6;
    static constexpr double styleReopenDelay = 0.5;
    static constexpr double closingClickWindow = 0.4;

    // `keepOpen` is read at each outside click; while it says true, such clicks close nothing.
    PopoverState(ViewClock *clock, std::function<bool()> keepOpen, QObject *parent = nullptr);

    bool isShown() const { return m_shown; }
    bool isMonitorRunning() const { return m_monitorRunning; }
    // What the click routing treats as "shown": shown, or closed by an outside click a moment ago.
    bool isShownForClick() const;
    bool isReopenPending() const;
    bool isSecondClosePending() const;

    // Shows the popover (again, when shown) and starts the monitor. Cancels a pending second close,
    // so a popover reopened soon after an outside click stays open.
    void show();
    // A click on the status item while shown: closes and stops the monitor.
    void closeByClick();
    // Escape or the window closed otherwise: closes; the monitor stays as it is.
    void close();
    // The popover lost the activation to another application.
    void outsideClick();
    // A later change of the interface style: the system style closes the popover and shows it again.
    void interfaceStyleChanged(RadioUserDefaults::InterfaceStyle style);

signals:
    void shownChanged(bool shown);
    void monitorRunningChanged(bool running);
    // Each show, also of a popover already shown.
    void presented();

private:
    void setShown(bool shown);
    void setMonitorRunning(bool running);

    ViewClock *m_clock;
    std::function<bool()> m_keepOpen;
    ClockTimer *m_secondClose;
    ClockTimer *m_reopen;
    bool m_shown = false;
    bool m_monitorRunning = false;
    double m_outsideClosedAt = -1e9;
};
