#pragma once

#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QObject>
#include <QPointer>
#include <QString>

class StatusMenu;
class StatusNotifierItemAdaptor;

// The program's item on the desktop panel, spoken as a StatusNotifierItem on the session bus: an
// icon named from our own icon folder, a tool tip, and a short text label beside the icon on panels
// that show one. The item registers with the panel's watcher ("org.kde.StatusNotifierWatcher") when
// it is published and again whenever a watcher appears on the bus. Clicks on the icon arrive as
// activated (the primary click), secondaryActivated (the middle button) and contextMenuRequested
// (the right button, sent by hosts that draw no menu of the item's), with the screen position of the
// click. Hosts that draw the item's menu (xfce4-panel, Plasma, GNOME's AppIndicator extension) show
// the StatusMenu given with setMenu on the right button instead.
class StatusNotifierItem : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool registered READ isRegistered NOTIFY registeredChanged)

public:
    static inline const QString objectPath = QStringLiteral("/StatusNotifierItem");
    static inline const QString watcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
    static inline const QString watcherPath = QStringLiteral("/StatusNotifierWatcher");
    static inline const QString itemInterface = QStringLiteral("org.kde.StatusNotifierItem");

    explicit StatusNotifierItem(const QString &id, QObject *parent = nullptr);
    ~StatusNotifierItem() override;

    // Exports the item on `connection` under "org.kde.StatusNotifierItem-<pid>-<n>" and registers
    // it with the watcher when one runs. False when there is no bus or the object cannot be exported.
    bool publish(const QDBusConnection &connection);
    bool isPublished() const { return m_published; }
    QString serviceName() const { return m_serviceName; }
    // The watcher has accepted the item.
    bool isRegistered() const { return m_registered; }

    QString id() const { return m_id; }
    QString title() const { return m_title; }
    void setTitle(const QString &title);
    QString status() const { return m_status; }
    QString iconName() const { return m_iconName; }
    void setIconName(const QString &name);
    QString iconThemePath() const { return m_iconThemePath; }
    void setIconThemePath(const QString &path);
    QString toolTipTitle() const { return m_toolTipTitle; }
    void setToolTipTitle(const QString &text);
    QString label() const { return m_label; }
    // The label and the widest label the item will show (so the panel can keep its room steady).
    void setLabel(const QString &label, const QString &guide);
    QString labelGuide() const { return m_labelGuide; }
    // The menu the panel may draw for the item; set it before publish(), as panels read the menu's
    // path when the item registers. The item does not own it.
    void setMenu(StatusMenu *menu);
    StatusMenu *menu() const;
    // The menu's object path, or "/NO_DBUSMENU" without a menu.
    QString menuPath() const;

signals:
    void registeredChanged(bool registered);
    void activated(int x, int y);
    void secondaryActivated(int x, int y);
    void contextMenuRequested(int x, int y);

private:
    friend class StatusNotifierItemAdaptor;
    void registerWithWatcher();
    void setRegistered(bool registered);
    void emitItemSignal(const QString &name, const QVariantList &arguments = {});

    QString m_id;
    QString m_title;
    QString m_status = QStringLiteral("Active");
    QString m_iconName;
    QString m_iconThemePath;
    QString m_toolTipTitle;
    QString m_label;
    QString m_labelGuide;
    QPointer<StatusMenu> m_menu;

    QDBusConnection m_connection;
    QDBusServiceWatcher *m_watcherWatch = nullptr;
    QString m_serviceName;
    bool m_published = false;
    bool m_registered = false;
};
