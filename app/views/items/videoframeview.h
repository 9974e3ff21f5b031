#pragma once

#include <QImage>
#include <QQuickItem>
#include <QVideoSink>

class QVideoFrame;

// Shows the frames of a media player, fitted into the item with their aspect kept: the media
// player's `videoOutput` takes the item. Unlike Qt Multimedia's VideoOutput it draws with every
// Qt Quick renderer, the software one included, on which the program draws its popover; each frame
// becomes an image on the processor. Lives in the video module (VideoModule), as
// "import Pellarin.Video".
class VideoFrameView : public QQuickItem
{
    Q_OBJECT
    Q_PROPERTY(QSize frameSize READ frameSize NOTIFY frameSizeChanged)

public:
    explicit VideoFrameView(QQuickItem *parent = nullptr);
    ~VideoFrameView() override;

    // What a media player's `videoOutput` asks its output for.
    Q_INVOKABLE QVideoSink *videoSink() const { return m_sink; }
    // The latest frame's size in pixels; empty before the first frame.
    QSize frameSize() const { return m_frame.size(); }
    QImage currentFrame() const { return m_frame; }

    // Where a frame of `frameSize` stands in an item of `itemSize`: as large as fits, centred.
    static QRectF fittedRect(QSizeF frameSize, QSizeF itemSize);

signals:
    void frameSizeChanged();

protected:
    QSGNode *updatePaintNode(QSGNode *oldNode, UpdatePaintNodeData *) override;

private:
    void showFrame(const QVideoFrame &frame);

    QVideoSink *m_sink;
    QImage m_frame;
    bool m_frameChanged = false;
};
