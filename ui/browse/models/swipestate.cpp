/*
 * Clamps the swipe offset while moving, then on release settles the row open, closed or fires the
 * leading action; every change goes through setOffset, which signals only real changes.
 */
#include "swipestate.h"

#include <algorithm>

SwipeState::SwipeState(QObject *parent)
    : QObject(parent)
{}

void SwipeState::move(double delta)
{
    // With full swipe allowed the row can slide its whole width (300 by default), otherwise only
    // as far as the leading buttons.
    const double most = m_leadingWidth <= 0 ? 0 : (m_fullSwipeLeading ? m_rowWidth : m_leadingWidth);
    const double least = m_trailingWidth <= 0 ? 0 : -m_trailingWidth;
    setOffset(std::clamp(m_offset + delta, least, most));
}

void SwipeState::release()
{
    if (m_fullSwipeLeading && m_leadingWidth > 0 && m_offset >= fullSwipeFraction * m_rowWidth) {
        setOffset(0);
        emit leadingTriggered();
        return;
    }
    if (m_leadingWidth > 0 && m_offset > m_leadingWidth / 2)
        setOffset(m_leadingWidth);
    else if (m_trailingWidth > 0 && m_offset < -m_trailingWidth / 2)
        setOffset(-m_trailingWidth);
    else
        setOffset(0);
}

void SwipeState::close()
{
    setOffset(0);
}

void SwipeState::setOffset(double offset)
{
    // Adding 1 lets qFuzzyCompare handle values at or near zero, so 0 and a tiny residue count as
    // equal.
    if (qFuzzyCompare(offset + 1, m_offset + 1))
        return;
    m_offset = offset;
    emit offsetChanged();
}
