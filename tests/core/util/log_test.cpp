/*
 * Checks that a log message stays on one line whatever text goes into it. LogCapture replaces Qt's
 * message handler for as long as it lives and collects messages under a mutex. The first test
 * sends single texts through logLine(). The second takes the longer way: it builds a tar with a
 * newline in a member name, makes writing that member fail, and reads what the writer logged.
 */
#include "core/offline/transfer/raw_file.h"
#include "core/offline/media/media_file_writer.h"
#include "core/util/log.h"
#include "support/test_environment.h"

#include "demo_box_archive.h"

#include <QFile>
#include <QMutex>
#include <QStringList>

#include <gtest/gtest.h>

#include <cerrno>

namespace {
// Every message of the current case, as the message handler receives it (the writer's threads log too).
class LogCapture {
public:
    LogCapture()
    {
        // Must be set before the handler is installed, because a message from any thread may
        // arrive at once and the handler uses this pointer unchecked.
        s_instance = this;
        m_previous = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture()
    {
        // The reverse order of the constructor: the old handler comes back before the pointer is
        // cleared.
        qInstallMessageHandler(m_previous);
        s_instance = nullptr;
    }
    QStringList messages() const
    {
        QMutexLocker lock(&m_mutex);
        return m_messages;
    }

private:
    // Qt takes a plain function pointer, so the handler is static and reaches the object through
    // s_instance. For that reason two captures must not be alive at the same time.
    static void handle(QtMsgType, const QMessageLogContext &, const QString &text)
    {
        QMutexLocker lock(&s_instance->m_mutex);
        s_instance->m_messages.append(text);
    }

    static inline LogCapture *s_instance = nullptr;
    QtMessageHandler m_previous = nullptr;
    mutable QMutex m_mutex;
    QStringList m_messages;
};

bool isOneLine(const QString &text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // Stricter than a search for newlines: it also rejects tabs and other controls below 0x20,
        // DEL with the range up to 0x9F, and the Unicode line and paragraph separators.
        if (u < 0x20 || (u >= 0x7F && u <= 0x9F) || u == 0x2028 || u == 0x2029)
            return false;
    }
    return true;
}

struct EscapeCase {
    const char *name;
    QString text;
    QString logged;
};

TEST(LogLineTest, ControlCharactersAreWrittenAsVisibleEscapes)
{
    const EscapeCase cases[] = {
        {"plain text", QStringLiteral("bank 12 ready"), QStringLiteral("bank 12 ready")},
        {"non-ASCII letters and dashes", QStringLiteral("Größe — ü"), QStringLiteral("Größe — ü")},
        {"newline", QStringLiteral("a\nb"), QStringLiteral("a\\nb")},
        {"forged line", QStringLiteral("x\n[AUTH] signed in"), QStringLiteral("x\\n[AUTH] signed in")},
        {"carriage return and line feed", QStringLiteral("a\r\nb"), QStringLiteral("a\\r\\nb")},
        {"tab", QStringLiteral("a\tb"), QStringLiteral("a\\tb")},
        {"NUL", QString(QChar(u'a')) + QChar(0) + u'b', QStringLiteral("a\\x00b")},
        {"terminal escape", QStringLiteral("\x1b[31mred"), QStringLiteral("\\x1b[31mred")},
        {"DEL", QStringLiteral("a\x7f"), QStringLiteral("a\\x7f")},
        {"C1 next line", QString(QChar(u'a')) + QChar(0x85) + u'b', QStringLiteral("a\\x85b")},
        {"C1 control 0x9f", QString(QChar(0x9F)), QStringLiteral("\\x9f")},
        {"line separator", QString(QChar(u'a')) + QChar(0x2028) + u'b', QStringLiteral("a\\u2028b")},
        {"paragraph separator", QString(QChar(0x2029)), QStringLiteral("\\u2029")},
        {"a backslash stays as it is", QStringLiteral("C:\\n"), QStringLiteral("C:\\n")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new capture for each case, so the joined messages hold this case's line and nothing
        // from the one before.
        LogCapture capture;
        logLine("TEST", c.text);
        EXPECT_EQ(capture.messages().join(u'|').toStdString(),
                  QString(QStringLiteral("[TEST] ") + c.logged).toStdString());
    }
}

// A member name from an archive that holds a newline, logged when its file cannot be written: one line, with the
// name escaped, and no line of its own for what follows the newline.
TEST(LogLineTest, ArchiveMemberNameWithANewlineIsLoggedOnOneLine)
{
    MediaFileWriter::Options options;
    // Fails the one member whose path ends in the newline name, with the kind of error a real
    // write would give; media/c.png goes through.
    options.hooks.create = [](const QByteArray &path) {
        if (path.endsWith("a\nb"))
            throw RawFileError(EIO, QStringLiteral("write: Input/output error"));
    };
    const QString tar = TestEnvironment::root() + QStringLiteral("/box_7.tar");
    {
        QFile f(tar);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The file object is closed at the end of this block, which flushes the archive to disk
        // before the writer opens it.
        f.write(DemoBoxArchive::makeTar({{"media/a\nb", "forged", '0'}, {"media/c.png", "fine", '0'}}));
    }
    // Declared before the writer, so it is destroyed after it and still receives messages logged
    // while the writer shuts down.
    LogCapture capture;
    MediaFileWriter writer(QByteArray(32, '\x11'), TestEnvironment::root() + QStringLiteral("/media/7"), options);
    EXPECT_EQ(writer.extract(tar, {}), 1);

    QStringList skips;
    for (const QString &m : capture.messages()) {
        EXPECT_TRUE(isOneLine(m)) << m.toStdString();
        if (m.startsWith(QLatin1String("[BOX] skip")))
            skips.append(m);
    }
    // In this raw string \n is a backslash and the letter n, the escaped form, and not a line
    // break.
    EXPECT_EQ(skips.join(u'|').toStdString(), R"([BOX] skip "media/a\nb": write: Input/output error)");
}
} // namespace
