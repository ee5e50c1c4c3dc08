#include "core/util/log.h"

#include <QDebug>

void logLine(const char *tag, const QString &text)
{
    qInfo().noquote() << u'[' + QString::fromLatin1(tag) + u']' << text;
}
