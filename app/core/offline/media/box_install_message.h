#pragma once

#include <QtGlobal>

// One progress message from the install worker to the UI thread (the outcome travels as the worker's end). Everything
// in it is a copy.
struct BoxInstallMessage {
    enum class Kind {
        Dl,   // a, b: bytes received, total
        Proc, // a, b: hashing and decryption progress, total
        Ex,   // a, b, c: files written, tar bytes consumed, tar length
    };
    Kind kind = Kind::Dl;
    qint64 a = 0;
    qint64 b = 0;
    qint64 c = 0;
};
