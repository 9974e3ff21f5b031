#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace localbackend {

struct Rgb
{
    quint8 red = 0;
    quint8 green = 0;
    quint8 blue = 0;
};

// A small RGB picture drawn pixel by pixel and written as a PNG file (8-bit truecolour, no
// filtering, zlib through qCompress), so the backend needs no image library.
class Picture
{
public:
    Picture(int width, int height, Rgb background = {});

    int width() const { return m_width; }
    int height() const { return m_height; }
    Rgb pixel(int x, int y) const;
    void setPixel(int x, int y, Rgb colour);
    void fillRect(int x, int y, int width, int height, Rgb colour);
    // A vertical gradient from `top` to `bottom` over the whole picture.
    void fillGradient(Rgb top, Rgb bottom);
    void fillCircle(int centreX, int centreY, int radius, Rgb colour);

    QByteArray toPng() const;

private:
    int m_width;
    int m_height;
    QByteArray m_pixels; // rows of RGB triples
};

// A colour picked from `text`, the same for the same text; light enough to carry dark marks.
Rgb colourFor(const QString &text);

// Generated pictures for the addresses the screens load.
QByteArray stationLogoPng(const QString &code);                    // "/radiologos/<code>.png"
QByteArray countryFlagPng(const QString &code);                    // "/country/<image>.png"
QByteArray iconPng(const QString &name);                           // "/icons/<name>"
QByteArray artworkPng(const QString &seed, int width, int height); // track covers

} // namespace localbackend
