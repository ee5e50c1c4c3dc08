#include "core/offline/transfer/raw_file.h"
#include "core/offline/transfer/box_install_exception.h"
#include "core/offline/media/media_file_cipher.h"
#include "core/offline/media/media_file_writer.h"
#include "core/offline/media/tar_reader.h"
#include "support/test_environment.h"

#include "demo_box_archive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <dirent.h>
#include <sys/stat.h>

using DemoBoxArchive::TarMember;

namespace {
const QByteArray kKey = QByteArray(32, '\x5a');

QString mediaDir()
{
    return TestEnvironment::root() + QStringLiteral("/media/7");
}

// Every file in the folder, decrypted with the device key and then removed (names are raw bytes, which QDir would
// not give back unchanged).
std::map<QByteArray, QByteArray> takeAll(const QString &dir)
{
    std::map<QByteArray, QByteArray> out;
    const QByteArray native = QFile::encodeName(dir);
    DIR *d = ::opendir(native.constData());
    if (!d)
        return out;
    std::vector<QByteArray> names;
    while (dirent *e = ::readdir(d)) {
        const QByteArray name(e->d_name);
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(d);
    for (const QByteArray &name : names) {
        const QByteArray path = native + '/' + name;
        RawFile f(path, RawFile::Mode::Read);
        QByteArray bytes(f.size(), '\0');
        f.readFull(bytes.data(), bytes.size());
        const auto plain = MediaFileCipher::open(kKey, bytes);
        EXPECT_TRUE(plain.has_value()) << name.toStdString();
        out[name] = plain.value_or(QByteArray());
        RawFile::removeQuietly(path);
    }
    return out;
}

QString writeTar(const QByteArray &bytes)
{
    const QString path = TestEnvironment::root() + QStringLiteral("/box_7.tar");
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
}

QByteArray header(const QByteArray &name, const QByteArray &sizeField, char type)
{
    QByteArray h(512, '\0');
    std::memcpy(h.data(), name.constData(), name.size());
    std::memcpy(h.data() + 124, sizeField.constData(), sizeField.size());
    h[156] = type;
    return h;
}

struct ExtractCase {
    const char *label;
    QList<TarMember> members;
    int written;
    std::map<QByteArray, QByteArray> files;
};

class ExtractTest : public ::testing::TestWithParam<ExtractCase> {};
} // namespace

TEST_P(ExtractTest, WritesOnlyRegularMembersUnderTheirBaseName)
{
    const ExtractCase &c = GetParam();
    MediaFileWriter writer(kKey, mediaDir());
    const int n = writer.extract(writeTar(DemoBoxArchive::makeTar(c.members)), {});
    EXPECT_EQ(n, c.written);
    EXPECT_EQ(takeAll(mediaDir()), c.files);
    // Nothing may land beside the bank's folder.
    EXPECT_EQ(QDir(QFileInfo(mediaDir()).path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("7")});
}

INSTANTIATE_TEST_SUITE_P(
    Members, ExtractTest,
    ::testing::Values(
        ExtractCase{"directory_then_file", {{"imgs/", "", '5'}, {"imgs/a.png", "AAA", '0'}}, 1, {{"a.png", "AAA"}}},
        ExtractCase{"nul_type_is_regular_and_empty_member_is_28_bytes",
                    {{"b.png", "", '\0'}, {"c.txt", "hello", '0'}},
                    2,
                    {{"b.png", ""}, {"c.txt", "hello"}}},
        ExtractCase{"links_and_long_names_skipped",
                    {{"l.png", "x", '2'}, {"././@LongLink", "long", 'L'}, {"d.png", "D", '0'}},
                    1,
                    {{"d.png", "D"}}},
        ExtractCase{"same_base_name_overwrites_and_both_count",
                    {{"one/x.png", "first", '0'}, {"two/x.png", "second", '0'}},
                    2,
                    {{"x.png", "second"}}},
        ExtractCase{"parent_segments_reduced_to_base_name",
                    {{"../x", "escape", '0'}, {"../../etc/y", "why", '0'}},
                    2,
                    {{"x", "escape"}, {"y", "why"}}},
        ExtractCase{"dot_names_and_empty_base_skipped",
                    {{".", "a", '0'},
                     {"..", "b", '0'},
                     {"dir/..", "c", '0'},
                     {"a//", "d", '0'},
                     {"/", "e", '0'},
                     {"ok", "f", '0'}},
                    1,
                    {{"ok", "f"}}},
        ExtractCase{"raw_name_bytes_kept",
                    {{"caf\xc3\xa9.png", "utf8", '0'}, {"raw\xff.bin", "latin", '0'}},
                    2,
                    {{"caf\xc3\xa9.png", "utf8"}, {"raw\xff.bin", "latin"}}}),
    [](const auto &info) { return std::string(info.param.label); });

TEST(TarReaderTest, SizeFieldReadingRules)
{
    struct Case {
        QByteArray field;
        qint64 size;
    } cases[] = {
        {"00000000017", 15}, {"   17 ", 15}, {QByteArray("\0\0 17\0", 6), 15},
        {"0000001x7", 1},    {"", 0},        {"777777777777", 68719476735},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TarReader::headerSize(header("n", c.field, '0').constData()), c.size) << c.field.toStdString();
}

TEST(TarReaderTest, EndsWithoutZeroBlocksAndPadsAMemberPastTheEnd)
{
    // Unterminated, and the last member claims 600 bytes of which only 100 are there.
    QByteArray tar = DemoBoxArchive::makeTar({{"a.bin", "abc", '0'}}, false);
    tar += header("b.bin", "00000001130", '0') + QByteArray(100, 'z');
    MediaFileWriter writer(kKey, mediaDir());
    EXPECT_EQ(writer.extract(writeTar(tar), {}), 2);
    const auto files = takeAll(mediaDir());
    EXPECT_EQ(files.at("a.bin"), "abc");
    EXPECT_EQ(files.at("b.bin"), QByteArray(100, 'z') + QByteArray(500, '\0'));
}

TEST(MediaFileWriterTest, ProgressCoversSettledWritesAndEndsAtTheTarLength)
{
    const auto members = DemoBoxArchive::makeMediaMembers(10 * 1024 * 1024, 10, 3);
    const QString tar = writeTar(DemoBoxArchive::makeTar(members));
    std::vector<std::tuple<int, qint64, qint64>> reports;
    MediaFileWriter writer(kKey, mediaDir());
    const int n = writer.extract(tar, [&](int f, qint64 p, qint64 t) { reports.emplace_back(f, p, t); });
    EXPECT_EQ(n, 10);
    ASSERT_GE(reports.size(), 3u);
    const qint64 length = QFileInfo(tar).size();
    EXPECT_EQ(reports.back(), std::make_tuple(10, length, length));
    for (size_t i = 1; i + 1 < reports.size(); ++i)
        EXPECT_GE(std::get<1>(reports[i]) - std::get<1>(reports[i - 1]), 4 * 1024 * 1024);
}

TEST(MediaFileWriterTest, FullDiskFailsWithTheSaveTextAndKeepsEarlierFiles)
{
    std::atomic<int> writes{0};
    MediaFileWriter::Options options;
    options.maxPendingWrites = 2;
    options.hooks.create = [&](const QByteArray &) {
        if (writes.fetch_add(1) >= 2)
            throw RawFileError(ENOSPC, QStringLiteral("write: No space left on device"));
    };
    QList<TarMember> members;
    for (int i = 0; i < 6; ++i)
        members.append({"m" + QByteArray::number(i), QByteArray(1000, char('a' + i)), '0'});
    MediaFileWriter writer(kKey, mediaDir(), options);
    try {
        writer.extract(writeTar(DemoBoxArchive::makeTar(members)), {});
        FAIL() << "no failure";
    } catch (const BoxInstallException &e) {
        EXPECT_EQ(e.message(), BoxInstallException::saveOutOfSpace());
        EXPECT_TRUE(BoxInstallException::isOutOfSpace(e.toString()));
    }
    EXPECT_EQ(takeAll(mediaDir()).size(), 2u);
}

TEST(MediaFileWriterTest, OtherWriteErrorsSkipTheMemberAndGoOn)
{
    MediaFileWriter::Options options;
    options.hooks.create = [](const QByteArray &path) {
        if (path.endsWith("/bad"))
            throw RawFileError(EACCES, QStringLiteral("open: Permission denied"));
    };
    MediaFileWriter writer(kKey, mediaDir(), options);
    EXPECT_EQ(writer.extract(writeTar(DemoBoxArchive::makeTar({{"bad", "1", '0'}, {"good", "2", '0'}})), {}), 1);
    EXPECT_EQ(takeAll(mediaDir()), (std::map<QByteArray, QByteArray>{{"good", "2"}}));
}

TEST(MediaFileWriterTest, WrittenFilesArePrivate)
{
    MediaFileWriter writer(kKey, mediaDir());
    writer.extract(writeTar(DemoBoxArchive::makeTar({{"p.png", "x", '0'}})), {});
    auto mode = [](const QString &path) {
        struct stat st {};
        ::stat(QFile::encodeName(path).constData(), &st);
        return st.st_mode & 0777;
    };
    EXPECT_EQ(mode(mediaDir() + QStringLiteral("/p.png")), 0600u);
    EXPECT_EQ(mode(mediaDir()), 0700u);
}

TEST(MediaFileWriterTest, WritersSharingACallersPoolEachWriteTheirOwnArchive)
{
    QThreadPool pool;
    pool.setMaxThreadCount(3);
    MediaFileWriter::Options options;
    options.pool = &pool;
    const QList<TarMember> archives[] = {{{"a/one.png", "1", '0'}, {"two.png", QByteArray(9000, 't'), '0'}},
                                         {{"three.mp3", "3", '0'}, {"a/one.png", "again", '0'}}};
    const std::map<QByteArray, QByteArray> expected[] = {{{"one.png", "1"}, {"two.png", QByteArray(9000, 't')}},
                                                         {{"one.png", "again"}, {"three.mp3", "3"}}};
    for (int i = 0; i < 2; ++i) {
        MediaFileWriter writer(kKey, mediaDir(), options);
        EXPECT_EQ(writer.extract(writeTar(DemoBoxArchive::makeTar(archives[i])), {}), 2);
        EXPECT_EQ(takeAll(mediaDir()), expected[i]);
    }
}
