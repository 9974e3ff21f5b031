#pragma once

// The main view in a window of its own, as the shell hosts it, with the lookups, clicks and typing
// the QML tests drive it with. Header only: the test support library links no Qt Quick; the app and
// ui tests that include it do.

#include "app/views/models/mainviewmodel.h"
#include "app/views/registerviews.h"
#include "data/settings/radiouserdefaults.h"
#include "tests/support/testenvironment.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStyleHints>
#include <QTest>
#include <memory>
#include <optional>

namespace TestSupport {

struct HostedMainView
{
    MainViewModel model;
    QQuickWindow window;
    std::unique_ptr<QObject> object;
    QQuickItem *root = nullptr;
    // Off by default, so a test sees each state at once; set before load().
    bool animationsEnabled = false;

    explicit HostedMainView(RadioUserDefaults *settings = RadioUserDefaults::shared(), Tips *tips = nullptr)
        : model(settings, tips)
    {}

    HostedMainView(const HostedMainView &) = delete;
    HostedMainView &operator=(const HostedMainView &) = delete;

    ~HostedMainView()
    {
        model.setPopoverShown(false);
        if (root)
            root->setParentItem(nullptr);
        object.reset();
        settle();
    }

    // Loads the view into the window, shows the popover and, given `screen`, taps its tab.
    bool load(QQmlEngine &engine, std::optional<int> screen = std::nullopt)
    {
        model.tabMenu()->setPrinter([](const QString &) {});
        QQmlComponent component(&engine, mainViewUrl());
        object.reset(component.createWithInitialProperties(
            {{"viewModel", QVariant::fromValue(&model)}, {"animationsEnabled", animationsEnabled}}));
        root = qobject_cast<QQuickItem *>(object.get());
        if (!root) {
            qWarning("%s", qPrintable(component.errorString()));
            return false;
        }
        window.resize(model.viewWidth(), model.viewHeight());
        root->setParentItem(window.contentItem());
        root->forceActiveFocus();
        window.show();
        model.setPopoverShown(true);
        if (screen)
            model.tabMenu()->tap(*screen);
        settle();
        return true;
    }

    void showTab(int screen)
    {
        if (model.selection() != screen)
            model.tabMenu()->tap(screen);
        settle();
    }

    // A visible item, looked up through the visual tree of the window, which holds the open panels
    // and popups too.
    QQuickItem *find(const QString &name) const { return findIn(window.contentItem(), name); }
    // The same, hidden items included.
    QQuickItem *findEvenHidden(const QString &name) const
    {
        return findIn(window.contentItem(), name, Visibility::any);
    }

    enum class Visibility { visibleOnly, any };

    static QQuickItem *findIn(QQuickItem *item, const QString &name,
                              Visibility visibility = Visibility::visibleOnly)
    {
        if (item->objectName() == name && (visibility == Visibility::any || item->isVisible()))
            return item;
        for (QQuickItem *child : item->childItems()) {
            if (QQuickItem *found = findIn(child, name, visibility))
                return found;
        }
        return nullptr;
    }

    static QList<QQuickItem *> allIn(QQuickItem *item, const QString &name)
    {
        QList<QQuickItem *> found;
        if (item->objectName() == name && item->isVisible())
            found.append(item);
        for (QQuickItem *child : item->childItems())
            found += allIn(child, name);
        return found;
    }

    // `point` of `item`, in the window.
    QPoint at(QQuickItem *item, QPointF point) const { return item->mapToScene(point).toPoint(); }
    QPoint centreOf(QQuickItem *item) const { return at(item, {item->width() / 2, item->height() / 2}); }

    // Scrolls the settings list (when `item` lies in it) until `item` is in view, then clicks its
    // centre. False when there is no item or its centre lies outside the window.
    bool click(QQuickItem *item, Qt::MouseButton button = Qt::LeftButton)
    {
        if (!item)
            return false;
        reveal(item);
        // Positioners lay their items out when the window next polishes; do it now, so a panel that
        // just changed its content is clicked where it shows.
        polish(window.contentItem());
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        if (!QRectF(QPointF(), QSizeF(window.size())).contains(centre))
            return false;
        // A second click on the same spot would make a double click, which a button does not take
        // as a click: the listener's pause between the two is waited out.
        if ((centre - m_lastClick).manhattanLength() < 8)
            QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 20);
        m_lastClick = centre;
        QTest::mouseClick(&window, button, Qt::NoModifier, centre.toPoint());
        settle();
        return true;
    }

    bool click(const QString &name) { return click(find(name)); }

    // Types `text` (ASCII) into the item with the keyboard focus.
    void type(const QString &text)
    {
        for (const QChar character : text)
            QTest::keyClick(&window, character.toLatin1());
        settle();
    }

private:
    static void polish(QQuickItem *item)
    {
        item->ensurePolished();
        for (QQuickItem *child : item->childItems())
            polish(child);
    }

    void reveal(QQuickItem *item)
    {
        QQuickItem *list = find(QStringLiteral("settingsList"));
        if (!list || !isInside(item, list))
            return;
        const qreal top = item->mapToItem(list, QPointF()).y();
        if (top < 0 || top + item->height() > list->height()) {
            const qreal contentY = list->property("contentY").toReal() + top - list->height() / 3;
            list->setProperty("contentY", qMax<qreal>(0, contentY));
            settle();
        }
    }

    static bool isInside(QQuickItem *item, QQuickItem *ancestor)
    {
        for (QQuickItem *parent = item; parent; parent = parent->parentItem()) {
            if (parent == ancestor)
                return true;
        }
        return false;
    }

    QPointF m_lastClick{-100, -100};
};

} // namespace TestSupport
