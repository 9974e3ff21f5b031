#pragma once

#include "app/views/models/mainviewmodel.h"
#include "app/views/registerviews.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStyleHints>
#include <QTest>
#include <memory>

namespace SettingsTest {

// Qt's warnings and errors while a test runs, so a test can require that there were none.
struct CapturedWarnings
{
    static QStringList &list()
    {
        static QStringList warnings;
        return warnings;
    }
    static void install()
    {
        previous() = qInstallMessageHandler(
            [](QtMsgType type, const QMessageLogContext &context, const QString &text) {
                if (type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg)
                    list().append(text);
                if (previous())
                    previous()(type, context, text);
            });
    }
    static QtMessageHandler &previous()
    {
        static QtMessageHandler handler = nullptr;
        return handler;
    }
};

inline void settle()
{
    for (int turn = 0; turn < 5; ++turn) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// The main view in a window of its own, on the settings tab, as the shell hosts it.
struct HostedMainView
{
    MainViewModel model;
    QQuickWindow window;
    std::unique_ptr<QObject> object;
    QQuickItem *root = nullptr;

    explicit HostedMainView(RadioUserDefaults *settings)
        : model(settings, nullptr)
    {}

    bool load(QQmlEngine &engine, int screen = MainViewModel::Settings)
    {
        model.tabMenu()->setPrinter([](const QString &) {});
        QQmlComponent component(&engine, mainViewUrl());
        object.reset(component.createWithInitialProperties(
            {{"viewModel", QVariant::fromValue(&model)}, {"animationsEnabled", false}}));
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
        model.tabMenu()->tap(screen);
        settle();
        return true;
    }

    // Items are looked up through the visual tree of the window, which holds the open panels too.
    QQuickItem *find(const QString &name) const { return findIn(window.contentItem(), name); }

    static QQuickItem *findIn(QQuickItem *item, const QString &name)
    {
        if (item->objectName() == name && item->isVisible())
            return item;
        for (QQuickItem *child : item->childItems()) {
            if (QQuickItem *found = findIn(child, name))
                return found;
        }
        return nullptr;
    }

    // Scrolls the settings list until `item` is in view, then clicks its centre.
    bool click(QQuickItem *item)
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
        QTest::mouseClick(&window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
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

    ~HostedMainView()
    {
        model.setPopoverShown(false);
        if (root)
            root->setParentItem(nullptr);
        object.reset();
        settle();
    }
};

} // namespace SettingsTest
