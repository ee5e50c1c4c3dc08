#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

// The media of the demo banks, made from their names: PNG figures drawn here (a few hundred KB for fig_*, smaller
// for extra_*, exhibit_* and opt_*), SVG tracings and diagrams, the demo heart-sound clip (demo/demo_heart_sounds.mp3)
// for *.mp3, the demo lecture video for *.mp4 and an HTML table page for *.html. Every name of one kind gives the
// same bytes; each kind is made once per process, when first asked for.
//
// The heart-sound clip was made with
//   ffmpeg -f lavfi -i "aevalsrc='0.9*sin(2*PI*55*t)*exp(-35*mod(t,0.85))+0.7*sin(2*PI*75*t)*
//          exp(-45*(mod(t,0.85)-0.32))*gte(mod(t,0.85),0.32)':s=22050:d=4" -ac 1 -c:a libmp3lame -b:a 48k
//          -map_metadata -1 -fflags +bitexact demo_heart_sounds.mp3
namespace DemoMedia {

// The medium of that name; empty for a name of no known kind.
QByteArray bytes(const QString &name);
// The Content-Type of a name by its extension; application/octet-stream for others.
QByteArray contentType(const QString &name);

// The catalogue's logos: a PNG (192 x 192, with transparency) and an SVG.
QByteArray logoPng();
QByteArray logoSvg();

// An 8-bit RGB (or RGBA) PNG of the given size; pixel(x, y) gives 0xAARRGGBB.
QByteArray png(int width, int height, bool alpha, const std::function<quint32(int, int)> &pixel);

} // namespace DemoMedia
