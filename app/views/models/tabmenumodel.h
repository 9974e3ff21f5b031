#pragma once

#include <QObject>
#include <QStringList>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <functional>

// The tab bar of the main view: six items that choose the screen (0 large player, 1 equaliser,
// 2 station search, 3 favourites, 4 settings, 5 own stations), shown in the order 0, 1, 2, 3, 5, 4.
// Every tap prints three diagnostic lines before the selection changes, and a tap on one of the
// first four items ends a Last.fm approval that is still waiting.
class TabMenuModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The main view's model owns the tab bar.")
    Q_PROPERTY(int selection READ selection NOTIFY selectionChanged)
    Q_PROPERTY(bool updateOffered READ updateOffered WRITE setUpdateOffered NOTIFY updateOfferedChanged)
    Q_PROPERTY(QVariantList items READ items NOTIFY itemsChanged)

public:
    using Printer = std::function<void(const QString &line)>;
    using ApprovalStopper = std::function<void()>;

    // The values of the items, left to right.
    static QList<int> itemOrder();
    // The text keys of the items' names, in order.
    static QStringList nameKeys();

    explicit TabMenuModel(QObject *parent = nullptr);

    int selection() const { return m_selection; }

    // While an update is offered the settings item carries a badge.
    bool updateOffered() const { return m_updateOffered; }
    void setUpdateOffered(bool offered);

    // One entry per item, left to right: value, symbol, selectedSymbol, name (for accessibility).
    QVariantList items() const;
    // The symbol of the item with `value`, drawn selected or not; empty for an unknown value.
    Q_INVOKABLE QString symbol(int value, bool selected) const;
    // The accessible name of the item with `value`.
    Q_INVOKABLE QString name(int value) const;

    // A tap on the item with `value` (also on the selected one): prints, ends a pending Last.fm
    // approval for values 0 to 3, then selects the item. Unknown values are ignored.
    Q_INVOKABLE void tap(int value);

    // Where the three lines of a tap go (the diagnostic lines, printDiagnostic, by default).
    void setPrinter(Printer printer);
    // What ends a Last.fm approval that is still waiting: invalidate the approval poll when it is
    // still valid and set the Last.fm state to "no login". Nothing by default.
    void setPendingApprovalStopper(ApprovalStopper stopper);

signals:
    void selectionChanged();
    void updateOfferedChanged();
    void itemsChanged();

private:
    int m_selection = 0;
    bool m_updateOffered = false;
    Printer m_printer;
    ApprovalStopper m_stopPendingApproval;
};
