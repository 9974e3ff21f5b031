#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

// A row's swipe actions: a horizontal swipe (a touchpad's two-finger swipe, reported as horizontal
// wheel movement) slides the row aside and reveals the buttons on that edge. Let go past half the
// buttons' width, the row stays open on them; a full swipe on the leading edge (past
// `fullSwipeFraction` of the row, where allowed) runs the leading action at once.
class SwipeState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double offset READ offset NOTIFY offsetChanged)
    Q_PROPERTY(double rowWidth MEMBER m_rowWidth NOTIFY configurationChanged)
    Q_PROPERTY(double leadingWidth MEMBER m_leadingWidth NOTIFY configurationChanged)
    Q_PROPERTY(double trailingWidth MEMBER m_trailingWidth NOTIFY configurationChanged)
    Q_PROPERTY(bool fullSwipeLeading MEMBER m_fullSwipeLeading NOTIFY configurationChanged)

public:
    static constexpr double fullSwipeFraction = 0.6;

    explicit SwipeState(QObject *parent = nullptr);

    double offset() const { return m_offset; }

    // The swipe moved by `delta` points (positive: towards the trailing edge, revealing the leading
    // buttons).
    Q_INVOKABLE void move(double delta);
    // The swipe ended.
    Q_INVOKABLE void release();
    // Slides the row back.
    Q_INVOKABLE void close();

signals:
    void offsetChanged();
    void configurationChanged();
    void leadingTriggered();

private:
    void setOffset(double offset);

    double m_offset = 0;
    double m_rowWidth = 300;
    double m_leadingWidth = 0;  // 0: no leading buttons
    double m_trailingWidth = 0; // 0: no trailing buttons
    bool m_fullSwipeLeading = false;
};
