// The tray fallback's module (app/shell/trayfallback.h): Qt Widgets' application and tray icon,
// loaded only where no status-item watcher runs.
#include "app/shell/trayfallback.h"

#include <QApplication>
#include <QIcon>
#include <QSystemTrayIcon>

namespace {

// Turns QSystemTrayIcon activations into the shell's clicks and passes the other calls straight to
// the icon.
class SystemTrayFallbackIcon : public TrayFallbackIcon
{
public:
    explicit SystemTrayFallbackIcon(Clicked clicked)
    {
        // The icon is the connection's context, so the connection ends when the member icon is
        // destroyed with this object.
        QObject::connect(&m_icon, &QSystemTrayIcon::activated, &m_icon,
                         [this, clicked = std::move(clicked)](QSystemTrayIcon::ActivationReason reason) {
                             const QRect area = m_icon.geometry();
                             // The middle of the icon's bottom edge, e.g. an icon at (100, 0)
                             // sized 22×22 gives (110, 21); a null point when the tray gives no
                             // geometry.
                             const QPoint anchor = area.isValid() ? QPoint(area.center().x(), area.bottom()) : QPoint();
                             switch (reason) {
                             case QSystemTrayIcon::Trigger:
                                 clicked(Shell::TrayClick::primary, anchor);
                                 break;
                             // A middle click maps to the secondary click.
                             case QSystemTrayIcon::MiddleClick:
                                 clicked(Shell::TrayClick::secondary, anchor);
                                 break;
                             case QSystemTrayIcon::Context:
                                 clicked(Shell::TrayClick::context, anchor);
                                 break;
                             // Double clicks and unknown reasons are dropped.
                             default:
                                 break;
                             }
                         });
    }

    void setToolTip(const QString &text) override { m_icon.setToolTip(text); }
    void setIconFile(const QString &file) override { m_icon.setIcon(QIcon(file)); }
    void show() override { m_icon.show(); }
    void hide() override { m_icon.hide(); }

private:
    QSystemTrayIcon m_icon;
};

} // namespace

// Unmangled and exported so it can be found by name; the caller owns the new application.
extern "C" Q_DECL_EXPORT QGuiApplication *pellarinTrayApplication(int &argc, char **argv)
{
    return new QApplication(argc, argv);
}

extern "C" Q_DECL_EXPORT TrayFallbackIcon *pellarinTrayIcon(TrayFallbackIcon::Clicked *clicked)
{
    // Null when the desktop has no tray, so the caller gets no icon.
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return nullptr;
    // Copies the callback, so the pointer need only live through this call.
    return new SystemTrayFallbackIcon(*clicked);
}
