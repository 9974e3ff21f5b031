/*
 * Turns a file path into a bounded logo image or a problem code. Cheap file checks come first,
 * then the size the header reports is checked against the limits. Only after that is the picture
 * decoded and narrowed to keptWidth. describe() gives the listener's text for a problem code.
 */
#include "logofile.h"

#include <QFileInfo>
#include <QImageReader>

#include "data/util/localization.h"

namespace LogoFile {

QString describe(Problem problem)
{
    switch (problem) {
    case Problem::unreadable:
        return localized("logo_file_unreadable");
    case Problem::tooLarge:
        return localized("logo_file_too_large");
    case Problem::none:
        break;
    }
    return QString();
}

Result read(const QString &filePath)
{
    const QFileInfo info(filePath);
    if (!info.exists() || !info.isFile() || !info.isReadable())
        return {QImage(), Problem::unreadable};
    if (info.size() > maximumBytes)
        return {QImage(), Problem::tooLarge};

    QImageReader reader(filePath);
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(true);
    // size() reads only the header, so the limits are checked before decoding. A file whose size
    // cannot be read counts as unreadable.
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty())
        return {QImage(), Problem::unreadable};
    // The product is taken in 64 bits. For example, 8192 × 8192 = 67,108,864 passes the side
    // checks but exceeds maximumPixels.
    if (size.width() > maximumSide || size.height() > maximumSide ||
        qint64(size.width()) * size.height() > maximumPixels)
        return {QImage(), Problem::tooLarge};

    QImage image = reader.read();
    if (image.isNull())
        return {QImage(), Problem::unreadable};
    if (image.width() > keptWidth)
        image = image.scaledToWidth(keptWidth, Qt::SmoothTransformation);
    return {image, Problem::none};
}

} // namespace LogoFile
