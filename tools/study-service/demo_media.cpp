#include "demo_media.h"

#include "lecture_routes.h"

#include <QFile>
#include <QHash>
#include <QMutex>
#include <QRandomGenerator>
#include <QtEndian>

#include <zlib.h>

#include <algorithm>
#include <cmath>

namespace {
constexpr double kPi = 3.14159265358979323846;

quint32 rgb(int r, int g, int b, int a = 255)
{
    const auto c = [](int v) { return quint32(std::clamp(v, 0, 255)); };
    return (c(a) << 24) | (c(r) << 16) | (c(g) << 8) | c(b);
}

void chunk(QByteArray &out, const char *type, const QByteArray &data)
{
    char length[4];
    qToBigEndian<quint32>(quint32(data.size()), length);
    out.append(length, 4);
    QByteArray body(type, 4);
    body += data;
    out += body;
    char crc[4];
    qToBigEndian<quint32>(
        quint32(crc32(0, reinterpret_cast<const Bytef *>(body.constData()), static_cast<uInt>(body.size()))), crc);
    out.append(crc, 4);
}

// Grain that keeps a figure from compressing to nothing, as a scanned image would not.
class Grain {
public:
    explicit Grain(quint32 seed, int amplitude)
        : m_rng(seed)
        , m_amplitude(amplitude)
    {
    }
    int next() { return int(m_rng.bounded(2 * m_amplitude + 1)) - m_amplitude; }

private:
    QRandomGenerator m_rng;
    int m_amplitude;
};

// A frontal chest film: dark field, a bright thorax with darker lungs, ribs and a heart shadow.
QByteArray radiograph(int w, int h, int grain)
{
    Grain g(11, grain);
    return DemoMedia::png(w, h, false, [&](int x, int y) {
        const double u = (x - w / 2.0) / (w * 0.42), v = (y - h * 0.55) / (h * 0.45);
        double level = 18;
        const double body = u * u + v * v;
        if (body < 1.0) {
            level = 150 - 40 * body;
            const double lungL = std::pow((u + 0.45) / 0.33, 2) + std::pow(v / 0.75, 2);
            const double lungR = std::pow((u - 0.45) / 0.33, 2) + std::pow(v / 0.75, 2);
            if (lungL < 1.0 || lungR < 1.0)
                level = 60 + 25 * std::min(lungL, lungR);
            if (std::fmod(y + 4 * std::abs(u) * 40, 34.0) < 7.0)
                level += 45 * (1 - body);
            const double heart = std::pow((u + 0.12) / 0.3, 2) + std::pow((v - 0.25) / 0.35, 2);
            if (heart < 1.0)
                level = std::max(level, 165.0 - 30 * heart);
        }
        const int n = g.next();
        const int l = int(level) + n;
        return rgb(l, l, l);
    });
}

// An electrocardiogram on grid paper.
QByteArray ecgStrip(int w, int h, int grain)
{
    Grain g(23, grain);
    const auto trace = [&](double x) {
        const double t = std::fmod(x / (w / 5.0), 1.0);
        double v = 0.1 * std::exp(-std::pow((t - 0.18) / 0.03, 2));
        v += -0.15 * std::exp(-std::pow((t - 0.3) / 0.008, 2)) + 1.0 * std::exp(-std::pow((t - 0.32) / 0.01, 2)) -
             0.25 * std::exp(-std::pow((t - 0.34) / 0.01, 2));
        v += 0.3 * std::exp(-std::pow((t - 0.55) / 0.05, 2));
        return h * 0.62 - v * h * 0.4;
    };
    return DemoMedia::png(w, h, false, [&](int x, int y) {
        const int n = g.next();
        int r = 255, gr = 236, b = 236;
        if (x % 10 == 0 || y % 10 == 0)
            gr = b = 200;
        if (x % 50 == 0 || y % 50 == 0)
            gr = b = 150;
        // Ink between the trace's heights at the pixel's two edges, so that steep strokes stay joined.
        const double a = trace(x - 0.5), c = trace(x + 0.5);
        if (y >= std::min(a, c) - 1.6 && y <= std::max(a, c) + 1.6)
            r = gr = b = 30;
        return rgb(r + n, gr + n, b + n);
    });
}

// A stained section: pink stroma with purple nuclei.
QByteArray histology(int w, int h, int grain)
{
    Grain g(37, grain);
    QRandomGenerator place(41);
    struct Cell {
        double x, y, r;
    };
    QList<Cell> cells;
    for (int i = 0; i < 260; ++i)
        cells.append({double(place.bounded(w)), double(place.bounded(h)), 5.0 + place.bounded(9)});
    // A coarse grid of cell lists keeps the per-pixel test short.
    const int cellSize = 32;
    const int cols = w / cellSize + 1, rows = h / cellSize + 1;
    QList<QList<int>> grid(cols * rows);
    for (int i = 0; i < cells.size(); ++i) {
        const Cell &c = cells[i];
        for (int gx = int((c.x - c.r) / cellSize); gx <= int((c.x + c.r) / cellSize); ++gx)
            for (int gy = int((c.y - c.r) / cellSize); gy <= int((c.y + c.r) / cellSize); ++gy)
                if (gx >= 0 && gy >= 0 && gx < cols && gy < rows)
                    grid[gy * cols + gx].append(i);
    }
    return DemoMedia::png(w, h, false, [&](int x, int y) {
        const int n = g.next();
        int r = 236 + int(10 * std::sin(x / 23.0) * std::cos(y / 31.0)), gr = 170, b = 200;
        for (int i : grid[(y / cellSize) * cols + x / cellSize]) {
            const Cell &c = cells[i];
            const double d = std::hypot(x - c.x, y - c.y);
            if (d < c.r) {
                r = 110 + int(d * 3);
                gr = 60;
                b = 150;
            }
        }
        return rgb(r + n, gr + n, b + n);
    });
}

// A bar chart of serial values on paper.
QByteArray chart(int w, int h, int grain)
{
    Grain g(53, grain);
    const int bars[] = {42, 58, 77, 91, 66, 48, 35};
    return DemoMedia::png(w, h, false, [&](int x, int y) {
        const int n = g.next();
        const int left = w / 10, bottom = h - h / 8;
        int r = 250, gr = 250, b = 246;
        if ((x == left || y == bottom) && x >= left && y <= bottom)
            r = gr = b = 40;
        const int slot = (w - 2 * left) / 7;
        const int i = (x - left) / std::max(slot, 1);
        if (x > left && i >= 0 && i < 7 && (x - left) % slot > slot / 5 && (x - left) % slot < slot * 4 / 5 &&
            y < bottom && y > bottom - bars[i] * (bottom - h / 10) / 100) {
            r = 42;
            gr = 122;
            b = 116;
        }
        return rgb(r + n, gr + n, b + n);
    });
}

QByteArray ecgSvg()
{
    QString path = QStringLiteral("M0 120");
    for (int beat = 0; beat < 6; ++beat) {
        const int x = beat * 120;
        path += QStringLiteral(" L%1 120 L%2 110 L%3 120 L%4 120 L%5 130 L%6 30 L%7 145 L%8 120 L%9 120 L%10 95 "
                               "L%11 120")
                    .arg(x + 20)
                    .arg(x + 28)
                    .arg(x + 36)
                    .arg(x + 44)
                    .arg(x + 48)
                    .arg(x + 54)
                    .arg(x + 60)
                    .arg(x + 66)
                    .arg(x + 80)
                    .arg(x + 92)
                    .arg(x + 104);
    }
    path += QStringLiteral(" L720 120");
    return QStringLiteral(
               "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"720\" height=\"200\" viewBox=\"0 0 720 200\">"
               "<defs><pattern id=\"g\" width=\"20\" height=\"20\" patternUnits=\"userSpaceOnUse\">"
               "<path d=\"M20 0 L0 0 0 20\" fill=\"none\" stroke=\"#f4b6b6\" stroke-width=\"1\"/></pattern></defs>"
               "<rect width=\"720\" height=\"200\" fill=\"#fff4f4\"/><rect width=\"720\" height=\"200\" "
               "fill=\"url(#g)\"/><path d=\"%1\" fill=\"none\" stroke=\"#202124\" stroke-width=\"2.5\"/>"
               "<text x=\"10\" y=\"190\" font-family=\"sans-serif\" font-size=\"14\" fill=\"#555\">Lead II, 25 mm/s"
               "</text></svg>")
        .arg(path)
        .toUtf8();
}

QByteArray diagramSvg()
{
    return QByteArrayLiteral(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"480\" height=\"320\" viewBox=\"0 0 480 320\">"
        "<rect width=\"480\" height=\"320\" fill=\"#ffffff\"/>"
        "<ellipse cx=\"240\" cy=\"170\" rx=\"120\" ry=\"110\" fill=\"#f8d7da\" stroke=\"#b71c1c\" stroke-width=\"3\"/>"
        "<path d=\"M240 60 C200 120 200 220 240 280\" fill=\"none\" stroke=\"#2a7a74\" stroke-width=\"6\"/>"
        "<path d=\"M240 60 C300 110 330 200 300 260\" fill=\"none\" stroke=\"#1565c0\" stroke-width=\"6\"/>"
        "<path d=\"M240 60 C180 100 150 180 170 250\" fill=\"none\" stroke=\"#ef6c00\" stroke-width=\"6\"/>"
        "<text x=\"20\" y=\"30\" font-family=\"sans-serif\" font-size=\"18\" fill=\"#202124\">Coronary territories"
        "</text><text x=\"330\" y=\"250\" font-family=\"sans-serif\" font-size=\"14\" fill=\"#1565c0\">lateral</text>"
        "<text x=\"110\" y=\"250\" font-family=\"sans-serif\" font-size=\"14\" fill=\"#ef6c00\">inferior</text>"
        "<text x=\"250\" y=\"300\" font-family=\"sans-serif\" font-size=\"14\" fill=\"#2a7a74\">anterior</text>"
        "</svg>");
}

QByteArray tablePage()
{
    return QByteArrayLiteral(
        "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Reference values</title></head><body>"
        "<h2>Reference values used in this question</h2>"
        "<table><tr><th>Test</th><th>Adult range</th><th>Units</th><th>Note</th></tr>"
        "<tr><td>Sodium</td><td>136 - 145</td><td>mEq/L</td><td>Low in diuretic use</td></tr>"
        "<tr><td>Potassium</td><td>3.5 - 5.0</td><td>mEq/L</td><td>Shifts into cells with beta-2 agonists</td></tr>"
        "<tr><td>Creatinine</td><td>0.6 - 1.2</td><td>mg/dL</td><td>Rises with volume depletion</td></tr>"
        "<tr><td>Troponin I</td><td>&lt; 0.04</td><td>ng/mL</td><td>Myocardial injury</td></tr>"
        "<tr><td>INR</td><td>0.8 - 1.1</td><td>ratio</td><td>Therapeutic 2 - 3 on a vitamin K antagonist</td></tr>"
        "</table><p>Values are those of this demo and serve practice only.</p></body></html>");
}

QByteArray heartSounds()
{
    QFile file(QStringLiteral(":/study-service/demo/demo_heart_sounds.mp3"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString extensionOf(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? QString() : name.mid(dot + 1).toLower();
}

QString kindOf(const QString &name)
{
    const QString ext = extensionOf(name);
    if (ext == u"png") {
        if (name.startsWith(u"fig_")) {
            // Four drawings in turn, by the question's id.
            const QString digits = name.mid(4).section(u'.', 0, 0);
            switch ((digits.toLongLong() / 4) % 4) {
            case 1:
                return QStringLiteral("radiograph");
            case 2:
                return QStringLiteral("ecg");
            case 3:
                return QStringLiteral("histology");
            default:
                return QStringLiteral("chart");
            }
        }
        if (name.startsWith(u"opt_"))
            return QStringLiteral("option");
        return QStringLiteral("exhibit");
    }
    if (ext == u"svg")
        return name.startsWith(u"ecg_") ? QStringLiteral("ecg-svg") : QStringLiteral("diagram-svg");
    if (ext == u"mp3")
        return QStringLiteral("sound");
    if (ext == u"mp4")
        return QStringLiteral("video");
    if (ext == u"html" || ext == u"htm")
        return QStringLiteral("table");
    return {};
}

QByteArray make(const QString &kind)
{
    if (kind == u"radiograph")
        return radiograph(720, 600, 4);
    if (kind == u"ecg")
        return ecgStrip(900, 360, 5);
    if (kind == u"histology")
        return histology(640, 480, 4);
    if (kind == u"chart")
        return chart(720, 480, 5);
    if (kind == u"exhibit")
        return radiograph(400, 320, 3);
    if (kind == u"option")
        return chart(240, 160, 2);
    if (kind == u"ecg-svg")
        return ecgSvg();
    if (kind == u"diagram-svg")
        return diagramSvg();
    if (kind == u"sound")
        return heartSounds();
    if (kind == u"video")
        return LectureRoutes::demoVideo();
    if (kind == u"table")
        return tablePage();
    return {};
}
} // namespace

namespace DemoMedia {

QByteArray png(int width, int height, bool alpha, const std::function<quint32(int, int)> &pixel)
{
    const int channels = alpha ? 4 : 3;
    QByteArray raw;
    raw.reserve(qsizetype(height) * (1 + width * channels));
    for (int y = 0; y < height; ++y) {
        raw.append('\0'); // no filter
        for (int x = 0; x < width; ++x) {
            const quint32 c = pixel(x, y);
            raw.append(char((c >> 16) & 0xff));
            raw.append(char((c >> 8) & 0xff));
            raw.append(char(c & 0xff));
            if (alpha)
                raw.append(char((c >> 24) & 0xff));
        }
    }
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    QByteArray packed(qsizetype(packedSize), Qt::Uninitialized);
    compress2(reinterpret_cast<Bytef *>(packed.data()), &packedSize, reinterpret_cast<const Bytef *>(raw.constData()),
              static_cast<uLong>(raw.size()), 6);
    packed.resize(qsizetype(packedSize));

    QByteArray out("\x89PNG\r\n\x1a\n", 8);
    QByteArray header(13, '\0');
    qToBigEndian<quint32>(quint32(width), header.data());
    qToBigEndian<quint32>(quint32(height), header.data() + 4);
    header[8] = 8;                   // bits per channel
    header[9] = char(alpha ? 6 : 2); // RGBA or RGB
    chunk(out, "IHDR", header);
    chunk(out, "IDAT", packed);
    chunk(out, "IEND", {});
    return out;
}

QByteArray bytes(const QString &name)
{
    static QMutex mutex;
    static QHash<QString, QByteArray> made;
    const QString kind = kindOf(name);
    if (kind.isEmpty())
        return {};
    const QMutexLocker lock(&mutex);
    const auto found = made.constFind(kind);
    if (found != made.cend())
        return *found;
    const QByteArray result = make(kind);
    made.insert(kind, result);
    return result;
}

QByteArray contentType(const QString &name)
{
    const QString ext = extensionOf(name);
    if (ext == u"png")
        return "image/png";
    if (ext == u"svg")
        return "image/svg+xml";
    if (ext == u"mp3")
        return "audio/mpeg";
    if (ext == u"mp4")
        return "video/mp4";
    if (ext == u"html" || ext == u"htm")
        return "text/html; charset=utf-8";
    return "application/octet-stream";
}

QByteArray logoPng()
{
    static const QByteArray logo = png(192, 192, true, [](int x, int y) {
        // A teal rounded square with a white cross.
        const double r = 36, half = 96;
        const double dx = std::max(std::abs(x + 0.5 - half) - (half - r), 0.0);
        const double dy = std::max(std::abs(y + 0.5 - half) - (half - r), 0.0);
        const double outside = std::hypot(dx, dy) - r;
        const int a = outside >= 1 ? 0 : outside <= 0 ? 255 : int(255 * (1 - outside));
        const bool cross =
            (std::abs(x - 96) < 18 && std::abs(y - 96) < 58) || (std::abs(y - 96) < 18 && std::abs(x - 96) < 58);
        return cross ? rgb(255, 255, 255, a) : rgb(42, 122, 116, a);
    });
    return logo;
}

QByteArray logoSvg()
{
    return QByteArrayLiteral(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"96\" height=\"96\" viewBox=\"0 0 96 96\">"
        "<rect width=\"96\" height=\"96\" rx=\"20\" fill=\"#6a1b9a\"/>"
        "<path d=\"M20 52 L34 52 L40 36 L50 66 L58 44 L62 52 L76 52\" fill=\"none\" stroke=\"#ffffff\" "
        "stroke-width=\"6\" stroke-linecap=\"round\" stroke-linejoin=\"round\"/></svg>");
}

} // namespace DemoMedia
