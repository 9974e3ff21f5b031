#pragma once

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QString>

// One entry of the item's menu: an id of the caller's (above 0, which is the menu itself), the text
// shown and whether it can be chosen.
struct StatusMenuEntry
{
    int id = 0;
    QString label;
    bool enabled = true;

    friend bool operator==(const StatusMenuEntry &, const StatusMenuEntry &) = default;
};

// A flat menu for panels that draw the item's menu themselves (com.canonical.dbusmenu, as
// xfce4-panel, Plasma and GNOME's AppIndicator extension read it). The item exports it next to
// itself (StatusNotifierItem::setMenu); choosing an entry arrives as triggered(id).
class StatusMenu : public QObject
{
    Q_OBJECT

public:
    static inline const QString objectPath = QStringLiteral("/MenuBar");
    static inline const QString menuInterface = QStringLiteral("com.canonical.dbusmenu");

    explicit StatusMenu(QObject *parent = nullptr);

    QList<StatusMenuEntry> entries() const { return m_entries; }
    // Replaces the entries; a change is announced to the panel as a new layout revision.
    void setEntries(const QList<StatusMenuEntry> &entries);
    // Raised with each change of the entries.
    uint revision() const { return m_revision; }

signals:
    void triggered(int id);
    // The panel is about to show the menu: a last chance to bring the entries up to date.
    void aboutToShow();

private:
    friend class StatusMenuAdaptor;
    friend class StatusNotifierItem;
    // The item exports the menu on its connection and from then on the menu announces its changes.
    bool exportOn(const QDBusConnection &connection);
    void unexport();
    const StatusMenuEntry *entry(int id) const;

    QList<StatusMenuEntry> m_entries;
    uint m_revision = 1;
    QDBusConnection m_connection;
    bool m_exported = false;
};
