#include "logofile.h"

#include <QFileInfo>
#include <QImageReader>

namespace LogoFile {

Result read(const QString &filePath)
{
    const QFileInfo info(filePath);
    if (!info.exists() || !info.isFile() || !info.isReadable())
        return {QImage(), QStringLiteral("logo_file_unreadable")};
    if (info.size() > maximumBytes)
        return {QImage(), QStringLiteral("logo_file_too_large")};

    QImageReader reader(filePath);
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty())
        return {QImage(), QStringLiteral("logo_file_unreadable")};
    if (size.width() > maximumSide || size.height() > maximumSide ||
        qint64(size.width()) * size.height() > maximumPixels)
        return {QImage(), QStringLiteral("logo_file_too_large")};

    QImage image = reader.read();
    if (image.isNull())
        return {QImage(), QStringLiteral("logo_file_unreadable")};
    if (image.width() > keptWidth)
        image = image.scaledToWidth(keptWidth, Qt::SmoothTransformation);
    return {image, QString()};
}

} // namespace LogoFile
