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

enum class Problem { none, unreadable, tooLarge };

struct Result
{
    QImage image;
    Problem problem = Problem::none;
};

// The listener's text for a problem; empty for none.
QString describe(Problem problem);

Result read(const QString &filePath);

} // namespace LogoFile
