/*
 * Writes the samples first, then a 44-byte header that depends on their size.
 */
#pragma once

#include <QByteArray>
#include <QtEndian>

#include <cmath>

// A mono 16-bit PCM WAV file of a sine tone, for tests that play audio.
inline QByteArray toneWav(int milliseconds, int rate = 22050, double hertz = 440)
{
    // 100 ms at 22050 Hz gives 2205 samples, or 4410 bytes. The product must fit an int, which at
    // this rate allows about 97 seconds.
    const int samples = rate * milliseconds / 1000;
    QByteArray data(qsizetype(samples) * 2, Qt::Uninitialized);
    for (int i = 0; i < samples; ++i)
        qToLittleEndian<qint16>(qint16(9000 * std::sin(2 * 3.14159265358979 * hertz * i / rate)), data.data() + 2 * i);
    QByteArray out("RIFF");
    const auto u32 = [&out](quint32 v) {
        char b[4];
        qToLittleEndian(v, b);
        out.append(b, 4);
    };
    const auto u16 = [&out](quint16 v) {
        char b[2];
        qToLittleEndian(v, b);
        out.append(b, 2);
    };
    // The bytes after this field: 4 for "WAVE", 24 for the format chunk, 8 for the data chunk's
    // header, then the samples.
    u32(quint32(36 + data.size()));
    out += "WAVEfmt ";
    u32(16);
    u16(1); // PCM
    u16(1); // mono
    u32(quint32(rate));
    // Bytes per second: two per sample.
    u32(quint32(rate * 2));
    u16(2);
    u16(16);
    out += "data";
    u32(quint32(data.size()));
    return out + data;
}
