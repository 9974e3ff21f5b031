/*
 * Shows media frames through Qt Quick's scene graph by copying each one into an image. The item's
 * own QVideoSink hands frames to showFrame(), which stores the image, marks it changed and asks
 * for an update. updatePaintNode() then uploads a texture only when the image is marked, and
 * places it with fittedRect().
 */
#include "app/views/items/videoframeview.h"

#include <QQuickWindow>
#include <QSGImageNode>
#include <QVideoFrame>
#include <QVideoSink>

VideoFrameView::VideoFrameView(QQuickItem *parent)
    : QQuickItem(parent)
    , m_sink(new QVideoSink(this))
{
    setFlag(ItemHasContents);
    connect(m_sink, &QVideoSink::videoFrameChanged, this, &VideoFrameView::showFrame);
}

VideoFrameView::~VideoFrameView() = default;

QRectF VideoFrameView::fittedRect(QSizeF frameSize, QSizeF itemSize)
{
    if (frameSize.isEmpty() || itemSize.isEmpty())
        return {};
    const QSizeF fitted = frameSize.scaled(itemSize, Qt::KeepAspectRatio);
    // Example: a 1920 × 1080 frame in a 400 × 400 item fits at 400 × 225 and starts at (0, 87.5).
    return {QPointF((itemSize.width() - fitted.width()) / 2, (itemSize.height() - fitted.height()) / 2), fitted};
}

void VideoFrameView::showFrame(const QVideoFrame &frame)
{
    // An invalid frame ends the picture (the player stopped or lost its source).
    const QImage image = frame.isValid() ? frame.toImage() : QImage();
    const bool resized = image.size() != m_frame.size();
    m_frame = image;
    m_frameChanged = true;
    update();
    if (resized)
        emit frameSizeChanged();
}

QSGNode *VideoFrameView::updatePaintNode(QSGNode *oldNode, UpdatePaintNodeData *)
{
    auto *node = static_cast<QSGImageNode *>(oldNode);
    const QRectF target = fittedRect(m_frame.size(), size());
    // With no frame or no room, the node is deleted and nothing is drawn.
    if (m_frame.isNull() || target.isEmpty()) {
        delete node;
        return nullptr;
    }
    if (!node) {
        node = window()->createImageNode();
        node->setOwnsTexture(true);
        // A new node has no texture yet, so the current frame is uploaded whatever the flag says.
        m_frameChanged = true;
    }
    if (m_frameChanged) {
        // The node owns its texture and lets the previous one go.
        node->setTexture(window()->createTextureFromImage(m_frame));
        m_frameChanged = false;
    }
    node->setFiltering(QSGTexture::Linear);
    node->setRect(target);
    node->setSourceRect(QRectF(QPointF(), m_frame.size()));
    return node;
}
