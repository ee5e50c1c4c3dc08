#include "features/qbank/widgets/lab_values_sheet_state.h"
#include "features/qbank/widgets/save_media_sheet_state.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QStringList>

#include <benchmark/benchmark.h>

namespace {
// One keystroke in the lab values search, typing "female" and clearing it again over the larger table: the table
// filtered and its rows handed to the list (target: well under a frame, 2 ms).
void LabValuesSearchKeystroke(benchmark::State &state)
{
    LabValuesSheetState sheet;
    sheet.setNbme(false);
    const QStringList typed = {QStringLiteral("f"),     QStringLiteral("fe"),    QStringLiteral("fem"),
                               QStringLiteral("fema"),  QStringLiteral("femal"), QStringLiteral("female"),
                               QStringLiteral("femal"), QStringLiteral("fe"),    QString()};
    qsizetype next = 0;
    for (auto _ : state) {
        sheet.setSearchText(typed.at(next));
        next = (next + 1) % typed.size();
        benchmark::DoNotOptimize(sheet.visibleRows().size());
    }
}
BENCHMARK(LabValuesSearchKeystroke)->Unit(benchmark::kMicrosecond);

QByteArray photo(QSize size, const char *format)
{
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, size.width(), size.height());
    gradient.setColorAt(0, QColor(0x2a, 0x7a, 0x74));
    gradient.setColorAt(1, QColor(0xf0, 0xc0, 0x60));
    painter.fillRect(image.rect(), gradient);
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// A question's picture (a 1600 x 1200 JPEG, and the same as PNG, which cannot be decoded at a smaller size) turned
// into the save sheet's thumbnail, in the thread pool, when the sheet opens (target: 30 ms, the picture in place
// within two frames of the sheet).
void SaveSheetThumbnailFromJpeg(benchmark::State &state)
{
    const QByteArray bytes = photo(QSize(1600, 1200), "JPEG");
    for (auto _ : state)
        benchmark::DoNotOptimize(SaveMediaSheetState::thumbnailOf(bytes, 104));
}
BENCHMARK(SaveSheetThumbnailFromJpeg)->Unit(benchmark::kMillisecond);

void SaveSheetThumbnailFromPng(benchmark::State &state)
{
    const QByteArray bytes = photo(QSize(1600, 1200), "PNG");
    for (auto _ : state)
        benchmark::DoNotOptimize(SaveMediaSheetState::thumbnailOf(bytes, 104));
}
BENCHMARK(SaveSheetThumbnailFromPng)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
