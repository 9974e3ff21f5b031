#pragma once

#include <QImage>
#include <QString>

// Reads a logo picture that the listener picked or dropped, with limits, so that a huge or
// malformed file gives an error instead of taking the program's memory: at most `maximumBytes` of
// file, at most `maximumSide` pixels on a side and `maximumPixels` in all, decided from the file's
// header before anything is decoded. A picture wider than `keptWidth` is scaled down to it (the
// station keeps a 160 × 85 logo).
namespace LogoFile {

constexpr qint64 maximumBytes = 16 * 1024 * 1024;
constexpr int maximumSide = 8192;
constexpr qint64 maximumPixels = 40'000'000;
constexpr int keptWidth = 640;

struct Result
{
    QImage image;
    // The key of the text that says why there is no image; empty on success.
    QString errorKey;
};

Result read(const QString &filePath);

} // namespace LogoFile
