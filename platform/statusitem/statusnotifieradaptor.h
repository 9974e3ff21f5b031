/*
 * Declares the D-Bus types and the adaptor that present a StatusNotifierItem on the session bus.
 * The pixmap and tool tip structs travel through the streaming operators declared here, and
 * registerStatusNotifierTypes must run before the adaptor's properties are read, because some of
 * those properties have these types. The adaptor's read-only properties either forward to the item
 * or return fixed values for fields the item does not keep, and its three click slots re-emit the
 * item's own signals. The change signals only describe the interface: the item builds and sends
 * those messages itself.
 */
#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusArgument>
#include <QDBusObjectPath>
#include <QList>
#include <QString>

class StatusNotifierItem;

// One picture of an icon sent by value: width, height and ARGB32 bytes in network order.
struct StatusNotifierPixmap
{
    int width = 0;
    int height = 0;
    // At four bytes a pixel, a 16 by 16 picture takes 1024 bytes.
    QByteArray bytes;
};
using StatusNotifierPixmaps = QList<StatusNotifierPixmap>;

// The item's tool tip: an icon name, icon pictures, a title and a description.
struct StatusNotifierToolTip
{
    QString iconName;
    StatusNotifierPixmaps pixmaps;
    QString title;
    QString description;
};

// Each struct goes out as one D-Bus structure with its fields in declaration order: a pixmap as
// (iiay), a tool tip as (sa(iiay)ss).
QDBusArgument &operator<<(QDBusArgument &argument, const StatusNotifierPixmap &pixmap);
const QDBusArgument &operator>>(const QDBusArgument &argument, StatusNotifierPixmap &pixmap);
QDBusArgument &operator<<(QDBusArgument &argument, const StatusNotifierToolTip &toolTip);
const QDBusArgument &operator>>(const QDBusArgument &argument, StatusNotifierToolTip &toolTip);

// These macros let QVariant and the property system hold the types; D-Bus still needs the run-time
// registration below.
Q_DECLARE_METATYPE(StatusNotifierPixmap)
Q_DECLARE_METATYPE(StatusNotifierToolTip)

// Registers the D-Bus types above (once per process).
void registerStatusNotifierTypes();

// org.kde.StatusNotifierItem, with the label of the Ayatana extension.
class StatusNotifierItemAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
    Q_PROPERTY(QString Category READ category)
    Q_PROPERTY(QString Id READ id)
    Q_PROPERTY(QString Title READ title)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(int WindowId READ windowId)
    Q_PROPERTY(QString IconName READ iconName)
    Q_PROPERTY(StatusNotifierPixmaps IconPixmap READ noPixmaps)
    Q_PROPERTY(QString OverlayIconName READ emptyText)
    Q_PROPERTY(StatusNotifierPixmaps OverlayIconPixmap READ noPixmaps)
    Q_PROPERTY(QString AttentionIconName READ emptyText)
    Q_PROPERTY(StatusNotifierPixmaps AttentionIconPixmap READ noPixmaps)
    Q_PROPERTY(QString AttentionMovieName READ emptyText)
    Q_PROPERTY(QString IconThemePath READ iconThemePath)
    Q_PROPERTY(StatusNotifierToolTip ToolTip READ toolTip)
    Q_PROPERTY(bool ItemIsMenu READ itemIsMenu)
    Q_PROPERTY(QDBusObjectPath Menu READ menu)
    Q_PROPERTY(QString XAyatanaLabel READ label)
    Q_PROPERTY(QString XAyatanaLabelGuide READ labelGuide)

public:
    explicit StatusNotifierItemAdaptor(StatusNotifierItem *item);

    QString category() const { return QStringLiteral("ApplicationStatus"); }
    QString id() const;
    QString title() const;
    QString status() const;
    int windowId() const { return 0; }
    QString iconName() const;
    // One empty-list getter backs IconPixmap, OverlayIconPixmap and AttentionIconPixmap, so icons
    // are offered only by name.
    StatusNotifierPixmaps noPixmaps() const { return {}; }
    // Backs the overlay icon, attention icon and attention movie names.
    QString emptyText() const { return {}; }
    QString iconThemePath() const;
    StatusNotifierToolTip toolTip() const;
    // False tells hosts that the primary click is an activation rather than a request for the
    // menu.
    bool itemIsMenu() const { return false; }
    QDBusObjectPath menu() const;
    QString label() const;
    QString labelGuide() const;

public slots:
    void Activate(int x, int y);
    void SecondaryActivate(int x, int y);
    void ContextMenu(int x, int y);
    // Scrolls and activation tokens are accepted and dropped.
    void Scroll(int, const QString &) {}
    void ProvideXdgActivationToken(const QString &) {}

signals:
    // With relaying turned off in the constructor, nothing here emits these;
    // StatusNotifierItem::emitItemSignal sends them by name.
    void NewTitle();
    void NewIcon();
    void NewAttentionIcon();
    void NewOverlayIcon();
    void NewToolTip();
    void NewStatus(const QString &status);
    void XAyatanaNewLabel(const QString &label, const QString &guide);

private:
    // Also the adaptor's QObject parent, so the adaptor never outlives the item.
    StatusNotifierItem *m_item;
};
