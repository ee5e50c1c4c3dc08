// The per-account store of the local study service and the routes around it, over real TLS on loopback: every write
// path changes what the read paths answer for that account only, each op_uuid is applied once, and the catalogue,
// metadata, download, media, statistics and demo content have the shapes the app reads.
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSslConfiguration>

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <zlib.h>

#include <chrono>
#include <functional>
#include <memory>

#include "account_routes.h"
#include "box_archive_routes.h"
#include "deck_routes.h"
#include "demo_box_archive.h"
#include "demo_media.h"
#include "qbank_routes.h"
#include "study_backend.h"
#include "study_server.h"
#include "support/study_service_fixture.h"
#include "support/test_pki.h"
#include "support/wait_for.h"
#include "sync_routes.h"

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;
using namespace Qt::StringLiterals;

namespace {
// Every request sets the Cookie header it means to send.
class NoCookies : public QNetworkCookieJar {
public:
    // Answering with an empty list stops Qt from adding a Cookie header of its own, so a request
    // made without a cookie really reaches the server without a session.
    QList<QNetworkCookie> cookiesForUrl(const QUrl &) const override { return {}; }
    // Returning false reports that nothing was stored. Account::send reads the Set-Cookie header
    // itself and keeps the session in m_cookie.
    bool setCookiesFromUrl(const QList<QNetworkCookie> &, const QUrl &) override { return false; }
};

// What Account::send hands back after the network reply is gone. The status stays 0 when no HTTP
// answer arrived, so a failed connection cannot pass for a 200 or a 404.
struct Reply {
    int status = 0;
    QByteArray body;
    QByteArray contentType;
    // Parses without exceptions: a body that is not JSON gives a discarded value instead of
    // throwing. Json is the ordered variant, so comparing two objects with == also compares the
    // order of their keys.
    Json json() const { return Json::parse(body.constData(), body.constData() + body.size(), nullptr, false); }
};

// One signed-in account of the service, over HTTPS with the test root.
class Account {
public:
    // Stores the credentials and makes no request. The base may still be empty here, as it is for
    // the fixture's two accounts, but it must be set before signIn.
    Account(QString base, QString email, QString password)
        : m_base(std::move(base))
        , m_email(std::move(email))
        , m_password(std::move(password))
    {
        // The manager takes ownership of the jar, so the bare new needs no matching delete.
        m_nam.setCookieJar(new NoCookies);
    }

    QString email() const { return m_email; }
    void setBase(QString base) { m_base = std::move(base); }

    // The session cookie is picked up inside send. A 200 without that cookie therefore counts as a
    // failed sign-in, because later requests would go out with no session.
    bool signIn()
    {
        const Reply login = send("POST", QStringLiteral("/auth/login"),
                                 QByteArray::fromStdString(Json{{"email", m_email.toStdString()},
                                                                {"password", m_password.toStdString()},
                                                                {"device_id", "routes-test"}}
                                                               .dump()));
        return login.status == 200 && !m_cookie.isEmpty();
    }

    // Sends one request and blocks, running the wait loop until the reply is finished. Error
    // statuses come back as ordinary replies, so the caller decides whether a 404 is expected.
    // Passing false for withCookie asks as a client that never signed in.
    Reply send(const QByteArray &method, const QString &path, const QByteArray &body = {}, bool withCookie = true)
    {
        QNetworkRequest request{QUrl(m_base + path)};
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        // Replaces the trusted roots of this request's copy of the configuration with the test
        // root; the process-wide default stays as it was.
        tls.setCaCertificates({TestPki::instance().root()});
        request.setSslConfiguration(tls);
        // Shorter than the 30 s wait below, so a stalled transfer is aborted by Qt first and ends
        // as a finished reply with an error rather than as a wait that ran out.
        request.setTransferTimeout(20000);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
        if (withCookie && !m_cookie.isEmpty())
            request.setRawHeader("Cookie", m_cookie);
        // The caller of sendCustomRequest owns the reply; the pointer deletes it on return, after
        // everything needed has been copied into out.
        std::unique_ptr<QNetworkReply> reply(m_nam.sendCustomRequest(request, method, body));
        // An EXPECT, because the ASSERT macros need a function that returns void. After a failed
        // wait the code carries on and returns whatever has arrived.
        EXPECT_TRUE(waitUntil([&] { return reply->isFinished(); }, 30s)) << qPrintable(path);
        Reply out;
        // Without an HTTP response the attribute is an invalid variant, which toInt turns into 0.
        out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        out.body = reply->readAll();
        out.contentType = reply->rawHeader("Content-Type");
        const QByteArray setCookie = reply->rawHeader("Set-Cookie");
        // Keeps the name and value and drops the attributes: from "name=abc; Path=/; Secure" it
        // stores "name=abc", which is the form a Cookie header needs. This runs for every reply,
        // so a session cookie set later replaces the stored one.
        if (setCookie.startsWith(QByteArray(StudyBackend::sessionCookie + '=')))
            m_cookie = setCookie.left(setCookie.indexOf(';'));
        return out;
    }

    // The JSON answer of a GET that must succeed.
    Json get(const QString &path)
    {
        // A status other than 200 is recorded as a failure, with the body as a hint, but the body
        // is still parsed and returned. Callers expecting an error status use send instead.
        const Reply reply = send("GET", path);
        EXPECT_EQ(reply.status, 200) << qPrintable(path) << ' ' << reply.body.constData();
        return reply.json();
    }
    // Leaves the status to the caller, which suits the refusals; posted is the variant for writes
    // that must succeed.
    Reply post(const QString &path, const Json &body)
    {
        return send("POST", path, QByteArray::fromStdString(body.dump()));
    }
    Json posted(const QString &path, const Json &body)
    {
        const Reply reply = post(path, body);
        EXPECT_EQ(reply.status, 200) << qPrintable(path) << ' ' << reply.body.constData();
        return reply.json();
    }

private:
    QNetworkAccessManager m_nam;
    // Scheme, host and port without a path; send appends a path that starts with a slash.
    QString m_base;
    QString m_email;
    QString m_password;
    // Empty until a reply has set the session cookie, and send adds no Cookie header while it is
    // empty.
    QByteArray m_cookie;
};

// Reverses the sealing of an archive independently of the code that made it: AES-256-GCM
// decryption with the box's key, then gunzip. Returns an empty array when the tag does not match
// or the gzip stream is broken or cut short, so a caller sees no members rather than partial ones.
QByteArray opened(const DemoBoxArchive::Box &box, const QByteArray &file)
{
    // IV (12) | ciphertext | tag (16), then gzip.
    const QByteArray iv = file.left(12);
    const QByteArray tag = file.right(16);
    // The 28 bytes are the 12 of the IV and the 16 of the tag. A file of 100 bytes has its
    // ciphertext at offsets 12 to 83, which is 72 bytes.
    const QByteArray sealed = file.mid(12, file.size() - 28);
    // GCM adds no padding, so the plaintext is exactly as long as the ciphertext and needs no
    // spare block.
    QByteArray packed(sealed.size(), Qt::Uninitialized);
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    int len = 0;
    // No IV length is set because 12 bytes is the default for GCM in OpenSSL.
    EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr,
                       reinterpret_cast<const unsigned char *>(box.key.constData()),
                       reinterpret_cast<const unsigned char *>(iv.constData()));
    EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char *>(packed.data()), &len,
                      reinterpret_cast<const unsigned char *>(sealed.constData()), int(sealed.size()));
    // The expected tag has to be in the context before the final call, since that is where it is
    // compared.
    EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, 16, const_cast<char *>(tag.constData()));
    int last = 0;
    // The bytes written to packed so far are unverified. Only a result of 1 means that key, IV,
    // ciphertext and tag belong together, so nothing is unpacked before this check.
    if (EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char *>(packed.data()) + len, &last) != 1)
        return {};
    z_stream zs{};
    // Adding 16 to the window bits makes zlib expect a gzip header and trailer; with MAX_WBITS
    // alone it would reject the data as having no zlib header.
    inflateInit2(&zs, 16 + MAX_WBITS);
    QByteArray tar;
    char chunk[64 * 1024];
    zs.next_in = reinterpret_cast<Bytef *>(packed.data());
    zs.avail_in = uInt(packed.size());
    int rc = Z_OK;
    // Z_OK means there is more to do. The end of the stream, damaged data, and input that runs out
    // early (Z_BUF_ERROR) each leave the loop, and the return below tells them apart.
    while (rc == Z_OK) {
        zs.next_out = reinterpret_cast<Bytef *>(chunk);
        zs.avail_out = sizeof chunk;
        rc = inflate(&zs, Z_NO_FLUSH);
        // avail_out is the part of the chunk left unused, so the difference is what was produced.
        // A tar of 150000 bytes arrives as 65536, 65536 and 18928.
        tar.append(chunk, qsizetype(sizeof chunk - zs.avail_out));
    }
    inflateEnd(&zs);
    // Output collected before an error is discarded, so a truncated archive cannot look like a
    // shorter valid one.
    return rc == Z_STREAM_END ? tar : QByteArray();
}

// Walks the tar block by block and maps each member's path to its content. A path that occurs
// twice keeps its last content, so comparing the size of the map with the expected count also
// notices duplicates.
QHash<QString, QByteArray> membersOf(const QByteArray &tar)
{
    QHash<QString, QByteArray> members;
    qsizetype at = 0;
    // Demands a full header block, so trailing bytes shorter than 512 end the walk instead of
    // being read as a header.
    while (at + 512 <= tar.size()) {
        const QByteArray header = tar.mid(at, 512);
        // A block of zeros marks the end of a tar; read as a header it would give an empty name
        // and size 0.
        if (header.count('\0') == 512)
            break;
        // The name field is padded with NULs, and converting from constData stops at the first
        // one. Taking the 100 bytes out first ends a name that fills the whole field as well.
        const QString name = QString::fromLatin1(header.left(100).constData());
        // The size is stored as octal text: "00000001750" is 1000 bytes.
        const qint64 size = header.mid(124, 11).toLongLong(nullptr, 8);
        members.insert(name, tar.mid(at + 512, size));
        // Content is padded to whole blocks of 512. For 1000 bytes the rounding gives 1024, so the
        // next header is 1536 further on; an empty member advances by its header alone.
        at += 512 + (size + 511) / 512 * 512;
    }
    return members;
}

qint64 idOf(const Json &question)
{
    return question["id"].get<qint64>();
}

// Keeps the order of the list, so tests that compare the result with a QList check the order as
// well as the membership.
QList<qint64> idsIn(const Json &list, const char *key = "id")
{
    QList<qint64> ids;
    for (const Json &item : list)
        ids.append(item[key].get<qint64>());
    return ids;
}
} // namespace

// Runs two signed-in accounts against one shared backend, the first through the primary server and
// the second through the fallback. What one account must not see of the other is therefore checked
// across both listeners. The helpers address questions by their position in a generated bank,
// which keeps real ids out of the tests.
class StudyStoreRoutesTest : public StudyServiceFixture {
protected:
    static inline const QString otherEmail = QStringLiteral("other@torvane.app");
    static inline const QString otherPassword = QStringLiteral("another password");

    // The order matters: the second account and the routes must be in place before either account
    // signs in.
    void SetUp() override
    {
        StudyServiceFixture::SetUp();
        // A fatal failure in the base SetUp only returns from that function. Without this check
        // the code would go on with servers that may not be up.
        if (HasFatalFailure())
            return;
        backend.addAccount(otherEmail, otherPassword);
        AccountRoutes::install(backend);
        DeckRoutes::install(backend);
        // The same two route objects are installed on both servers, so a write received by one is
        // visible through the other and sync's log and duplicate count cover both.
        for (StudyServer *server : {&primary, &fallback}) {
            sync.install(*server);
            qbank.install(*server);
        }
        // The accounts are members and exist before SetUp runs, so they start with an empty base
        // and get their server's URL here.
        me.setBase(primaryUrl());
        other.setBase(fallbackUrl());
        ASSERT_TRUE(me.signIn());
        ASSERT_TRUE(other.signIn());
    }

    // The key must name a generated bank, because the lookup result is dereferenced directly. The
    // reference points into qbank, which lives as long as the test.
    const DemoBanks::Bank &bank(const char *key) const { return *qbank.banks().bankByKey(QLatin1String(key)); }
    // The index counts from 0 in the order of the bank's question list.
    qint64 q(int index, const char *key = "step1") const { return idOf(bank(key).questions[index]); }

    // A block of the account on step1 with these questions; gives its id.
    qint64 start(Account &account, const QList<qint64> &ids, const Json &extra = Json::object())
    {
        Json body{{"step", "step1"}, {"total_questions", ids.size()}, {"question_ids", Json(ids)}, {"label", "Mine"}};
        // Fields in extra are added to the defaults or replace them, so a test names just what
        // differs, such as an exam mode or an op_uuid.
        body.update(extra);
        const Json answer = account.posted(QStringLiteral("/api/block/start"), body);
        // An answer object without a block_id gives 0 instead of throwing; posted has already
        // recorded a status other than 200.
        return answer.value("block_id", Json(0)).get<qint64>();
    }
    // Records one answer and fails the test if the service refuses it. The block id goes out as
    // text here while other calls send it as a number, so both forms are exercised.
    void answer(Account &account, qint64 block, qint64 question, bool correct, const Json &extra = Json::object())
    {
        // The chosen option is derived from the question id: question 12 sends "121" as
        // selected_answer and 121 as selected_answer_id.
        Json body{{"block_id", std::to_string(block)},
                  {"question_id", question},
                  {"selected_answer", std::to_string(question * 10 + 1)},
                  {"is_correct", correct},
                  {"step", "step1"},
                  {"selected_answer_id", question * 10 + 1}};
        // Lets a caller overwrite the derived values, for instance with a null selected_answer_id
        // for an answer that is several texts.
        body.update(extra);
        account.posted(QStringLiteral("/api/block/answer"), body);
    }

    // Holds a reference to the fixture's backend, which belongs to the base class and is therefore
    // built earlier and destroyed later. The same goes for qbank.
    SyncRoutes sync{backend};
    // The banks are generated anew for each test, since gtest builds a fresh fixture every time.
    QbankRoutes qbank{backend, DemoBanks::generate()};
    Account me{QString(), demoEmail, demoPassword};
    Account other{QString(), otherEmail, otherPassword};
};

// Each write path, then what the read paths answer for the writer and for another account.
TEST_F(StudyStoreRoutesTest, EveryWriteChangesTheReadsOfItsAccountOnly)
{
    // One step of a running story: the rows share the state of the service, and later rows rely on
    // what earlier ones wrote. A new row has to be placed with that in mind.
    struct Case {
        const char *name;
        std::function<void()> write;
        // May contain %1 for the id of the first block, which does not exist yet while the table
        // is being built; the loop fills it in after the write.
        QString read;
        std::function<void(const Json &mine)> check;
        // Checks what the other account gets from the same path. A null function skips that second
        // read.
        std::function<void(const Json &theirs)> untouched;
    };
    // The array test is needed because a JSON null also counts as empty, and an endpoint answering
    // null must not pass.
    const auto empty = [](const Json &list) { EXPECT_TRUE(list.is_array() && list.empty()) << list.dump(); };
    // Both ids are captured by reference: a write lambda sets them when its row runs, and the
    // lambdas of later rows read the value then.
    qint64 block = 0;
    qint64 highlight = 0;
    const Case cases[] = {
        {"a started block is listed with every field",
         [&] {
             // 45.5 has an exact binary form, so the plain equality check on it below holds.
             block = start(me, {q(0), q(1), q(2)}, {{"is_exam_mode", true}, {"sec_per_question", 45.5}});
         },
         QStringLiteral("/api/blocks?step=step1"),
         [&](const Json &blocks) {
             // An ASSERT inside a lambda leaves only that lambda; it keeps blocks[0] from being
             // read on an empty list, and the loop goes on with the next row.
             ASSERT_EQ(blocks.size(), 1u);
             const Json &b = blocks[0];
             EXPECT_EQ(b["id"], block);
             EXPECT_EQ(b["step"], "step1");
             EXPECT_EQ(b["total_questions"], 3);
             // Null rather than 0 until the block is completed, so an unfinished block differs
             // from one finished with no correct answer.
             EXPECT_TRUE(b["correct_count"].is_null());
             EXPECT_TRUE(b["completed_at"].is_null());
             EXPECT_TRUE(b["created_at"].is_string());
             EXPECT_EQ(b["answered_count"], 0);
             EXPECT_EQ(b["has_question_ids"], true);
             EXPECT_EQ(b["label"], "Mine");
             EXPECT_EQ(b["is_exam_mode"], true);
             EXPECT_EQ(b["sec_per_question"], 45.5);
             EXPECT_EQ(b["elapsed_seconds"], 0);
             EXPECT_TRUE(b["test_uuid"].is_null());
             // The list carries only the count of answers; the answers themselves come with the
             // detail route, which the next row reads.
             EXPECT_FALSE(b.contains("responses"));
         },
         empty},
        {"answers fill the detail and the count",
         [&] {
             answer(me, block, q(0), true);
             // An answer of several parts is sent as text joined by a bar, with no single option
             // id.
             answer(me, block, q(1), false, {{"selected_answer", "3|5"}, {"selected_answer_id", nullptr}});
         },
         QStringLiteral("/api/block/%1/detail"),
         [&](const Json &detail) {
             EXPECT_EQ(detail["id"], block);
             // The ids come back in the order they were sent, which is the order of the questions
             // in the block.
             EXPECT_EQ(detail["question_ids"], Json::array({q(0), q(1), q(2)}));
             ASSERT_EQ(detail["responses"].size(), 2u);
             EXPECT_EQ(detail["responses"][0], (Json{{"question_id", q(0)},
                                                     {"selected_answer", std::to_string(q(0) * 10 + 1)},
                                                     {"selected_answer_id", q(0) * 10 + 1},
                                                     {"is_correct", true}}));
             // A null selected_answer_id is left out of the stored answer rather than returned as
             // null. The whole object is compared, so an extra key would fail too.
             EXPECT_EQ(detail["responses"][1],
                       (Json{{"question_id", q(1)}, {"selected_answer", "3|5"}, {"is_correct", false}}));
         },
         nullptr},
        {"a timer checkpoint keeps the elapsed time",
         [&] {
             me.posted(QStringLiteral("/api/block/timer"), {{"block_id", block}, {"elapsed_seconds", 77}});
         },
         QStringLiteral("/api/blocks?step=step1"),
         [&](const Json &blocks) {
             ASSERT_EQ(blocks.size(), 1u);
             EXPECT_EQ(blocks[0]["elapsed_seconds"], 77);
             // Still the two answers given before: saving the time leaves them alone.
             EXPECT_EQ(blocks[0]["answered_count"], 2);
         },
         empty},
        {"a completion sets the time and the score",
         [&] {
             me.posted(QStringLiteral("/api/block/complete"),
                       {{"block_id", std::to_string(block)}, {"correct_count", 1}, {"total_questions", 3}});
         },
         QStringLiteral("/api/blocks?step=step1"),
         [&](const Json &blocks) {
             ASSERT_EQ(blocks.size(), 1u);
             EXPECT_TRUE(blocks[0]["completed_at"].is_string());
             // One of the two answers was correct, which agrees with the count sent in the
             // completion.
             EXPECT_EQ(blocks[0]["correct_count"], 1);
         },
         empty},
        {"the last answer decides the question's status",
         [&] {
             // q(1) was answered wrongly in the first block and is now answered correctly in a
             // second one, while q(3) is wrong. Filtering by incorrect must therefore leave q(3)
             // alone.
             const qint64 second = start(me, {q(1), q(3)});
             answer(me, second, q(1), true);
             // q(2) was part of the first block but never answered, so the row after this one
             // still finds it unused; being selected for a block is not enough to change that.
             answer(me, second, q(3), false);
         },
         QStringLiteral("/api/questions?step=1&status=incorrect&ids=%1,%2,%3,%4")
             .arg(q(0))
             .arg(q(1))
             .arg(q(2))
             .arg(q(3)),
         [&](const Json &list) { EXPECT_EQ(idsIn(list), (QList<qint64>{q(3)})); }, nullptr},
        {"answered questions are no longer unused", [] {},
         QStringLiteral("/api/questions?step=1&status=unused&ids=%1,%2,%3,%4").arg(q(0)).arg(q(1)).arg(q(2)).arg(q(3)),
         [&](const Json &list) { EXPECT_EQ(idsIn(list), (QList<qint64>{q(2)})); },
         [&](const Json &list) { EXPECT_EQ(list.size(), 4u); }},
        {"a favourite is listed with its bank and preview",
         [&] {
             // Without a "favorited" field the route flips the current state, so this first call
             // switches it on.
             EXPECT_EQ(
                 me.posted(QStringLiteral("/api/fav/toggle"), {{"question_id", q(4)}, {"step", "step1"}})["favorited"],
                 true);
         },
         QStringLiteral("/api/favs/all"),
         [&](const Json &favs) {
             ASSERT_EQ(favs.size(), 1u);
             EXPECT_EQ(favs[0]["id"], q(4));
             EXPECT_EQ(favs[0]["step_key"], "step1");
             EXPECT_EQ(favs[0]["bank_name"], "Step 1");
             EXPECT_TRUE(QString::fromStdString(favs[0]["preview"].get<std::string>()).contains(u"presents with"));
         },
         empty},
        {"a second toggle removes the favourite, a replayed state sets it",
         [&] {
             // The same body as before now switches q(4) off, because it carries no wanted state.
             EXPECT_EQ(
                 me.posted(QStringLiteral("/api/fav/toggle"), {{"question_id", q(4)}, {"step", "step1"}})["favorited"],
                 false);
             // With an explicit "favorited" the route sets the state instead of flipping it. Sent
             // twice, it still leaves q(5) a favourite, where two flips would have cancelled out.
             me.posted(QStringLiteral("/api/fav/toggle"),
                       {{"question_id", q(5)}, {"step", "step1"}, {"favorited", true}});
             me.posted(QStringLiteral("/api/fav/toggle"),
                       {{"question_id", q(5)}, {"step", "step1"}, {"favorited", true}});
         },
         QStringLiteral("/api/fav/ids?step=step1"),
         [&](const Json &ids) {
             EXPECT_EQ(ids, (Json{{"ids", Json::array({q(5)})}}));
         },
         [&](const Json &ids) {
             EXPECT_EQ(ids, (Json{{"ids", Json::array()}}));
         }},
        {"a note is read back and listed",
         [&] {
             me.posted(QStringLiteral("/api/note"), {{"question_id", q(6)}, {"step", "step1"}, {"note", "Mine"}});
         },
         QStringLiteral("/api/notes/all"),
         [&](const Json &notes) {
             ASSERT_EQ(notes.size(), 1u);
             EXPECT_EQ(notes[0]["id"], q(6));
             EXPECT_EQ(notes[0]["step_key"], "step1");
             EXPECT_EQ(notes[0]["bank_name"], "Step 1");
             EXPECT_EQ(notes[0]["note"], "Mine");
             EXPECT_FALSE(notes[0]["preview"].get<std::string>().empty());
         },
         empty},
        {"a highlight is read back per question and across banks",
         [&] {
             // The id given by the service is kept for the later row that deletes this highlight.
             highlight = me.posted(QStringLiteral("/api/highlight"), {{"question_id", q(7)},
                                                                      {"step", "step1"},
                                                                      {"zone", "question"},
                                                                      {"selected_text", "presents with"},
                                                                      {"color", "green"}})["id"]
                             .get<qint64>();
         },
         QStringLiteral("/api/highlights/all"),
         [&](const Json &all) {
             ASSERT_EQ(all["mcq"].size(), 1u);
             const Json &h = all["mcq"][0];
             // In this list "id" is the question's id, and the highlight's own id is in
             // "highlight_id"; the answer to the write uses "id" for the highlight itself.
             EXPECT_EQ(h["id"], q(7));
             EXPECT_EQ(h["highlight_id"], highlight);
             EXPECT_EQ(h["step_key"], "step1");
             EXPECT_EQ(h["bank_name"], "Step 1");
             EXPECT_EQ(h["selected_text"], "presents with");
             EXPECT_EQ(h["color"], "green");
             EXPECT_TRUE(all["books"].empty());
         },
         [&](const Json &all) { EXPECT_TRUE(all["mcq"].empty()); }},
        {"a deleted highlight is gone",
         [&] { EXPECT_EQ(me.send("DELETE", QStringLiteral("/api/highlight/%1").arg(highlight)).status, 200); },
         QStringLiteral("/api/highlights/%1?step=step1").arg(q(7)), empty, empty},
        {"a reflection is counted and given back for the block",
         [&] {
             // The question id is sent as text, and the answer below uses the same text as the key
             // of its map.
             me.posted(QStringLiteral("/api/reflection"),
                       {{"question_id", std::to_string(q(3))}, {"qbank_id", "step1"}, {"reason_code", "misread"}});
         },
         QStringLiteral("/api/reflections/for-block?qbank_id=step1&question_ids=%1,%2").arg(q(3)).arg(q(2)),
         [&](const Json &answer) {
             EXPECT_EQ(answer, (Json{{"reflections", {{std::to_string(q(3)), "misread"}}}}));
         },
         [&](const Json &answer) {
             EXPECT_EQ(answer, (Json{{"reflections", Json::object()}}));
         }},
        {"the user data holds all of it", [] {}, QStringLiteral("/api/offline/user-data?step_key=step1"),
         [&](const Json &data) {
             // The two blocks started so far. The expectations below likewise sum up the earlier
             // rows: q(4) is no longer a favourite and the highlight has been deleted.
             EXPECT_EQ(data["blocks"].size(), 2u);
             EXPECT_EQ(data["blocks"][0]["responses"].size(), 2u);
             EXPECT_EQ(data["favorites"].size(), 1u);
             EXPECT_EQ(data["favorites"][0]["question_id"], q(5));
             EXPECT_EQ(data["notes"][0]["question_id"], q(6));
             EXPECT_TRUE(data["highlights"].empty());
             EXPECT_EQ(data["reflections"][0]["reason_code"], "misread");
         },
         [&](const Json &data) {
             for (const char *list : {"blocks", "favorites", "notes", "highlights", "reflections"})
                 EXPECT_TRUE(data[list].empty()) << list;
         }},
        {"a deleted block is neither listed nor found",
         [&] {
             me.posted(QStringLiteral("/api/account/delete-block"), {{"block_id", std::to_string(block)}});
         },
         QStringLiteral("/api/blocks?step=step1"),
         [&](const Json &blocks) {
             ASSERT_EQ(blocks.size(), 1u);
             EXPECT_NE(blocks[0]["id"], block);
             // Deletion also removes the block from the detail route, so this request goes through
             // send, which accepts a 404.
             EXPECT_EQ(me.send("GET", QStringLiteral("/api/block/%1/detail").arg(block)).status, 404);
         },
         empty},
        {"a saved medium is the account's own",
         [&] {
             me.posted(QStringLiteral("/api/saved-media"), {{"step", "step1"},
                                                            {"question_id", q(0)},
                                                            {"filename", bank("step1").media.front().toStdString()},
                                                            {"media_type", "image"},
                                                            {"bank_name", "Step 1"},
                                                            {"note", "mine"},
                                                            {"op_uuid", "u-saved"}});
         },
         QStringLiteral("/api/saved-media?step=step1"),
         [&](const Json &items) {
             ASSERT_EQ(items.size(), 1u);
             EXPECT_EQ(items[0]["question_id"], q(0));
             EXPECT_EQ(items[0]["note"], "mine");
             EXPECT_TRUE(items[0]["updated_at"].is_string());
         },
         empty},
    };
    // For each row: write, fill in the block id if the path needs it, read as the writer, then
    // read the same path as the other account.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Must run before the path is built, since the first row's write is what sets block.
        c.write();
        // Paths whose placeholders were already filled when the table was built contain no %1 and
        // are used as they are.
        const QString path = c.read.contains(u"%1") ? c.read.arg(block) : c.read;
        c.check(me.get(path));
        if (c.untouched && !path.contains(u"/detail"))
            c.untouched(other.get(path));
    }
    // The other account cannot answer, time or complete the writer's block either.
    const std::string mine = std::to_string(start(me, {q(9)}));
    for (const char *path : {"/api/block/answer", "/api/block/timer", "/api/block/complete"}) {
        SCOPED_TRACE(path);
        // One minimal body serves all three routes. It has no is_correct, elapsed_seconds or
        // correct_count, and the answer is still the 404 for a block that is not the caller's.
        const Reply foreign = other.post(QLatin1String(path), {{"block_id", mine}, {"question_id", q(9)}});
        EXPECT_EQ(foreign.status, 404);
        EXPECT_EQ(foreign.json()["error"], "block_not_found");
    }
    // Read back as the owner, to show that the refused answer was not stored.
    EXPECT_TRUE(me.get(QStringLiteral("/api/block/%1/detail").arg(QString::fromStdString(mine)))["responses"].empty());
}

// Covers a client that repeats a write because it never saw the reply: the repeat must be answered
// like the first one and must not be applied again.
TEST_F(StudyStoreRoutesTest, EachOperationIdIsAppliedOnce)
{
    const Json startBody{{"step", "step1"}, {"total_questions", 1}, {"question_ids", {q(0)}}, {"op_uuid", "u-start"}};
    const Json first = me.posted(QStringLiteral("/api/block/start"), startBody);
    const Json again = me.posted(QStringLiteral("/api/block/start"), startBody);
    // The replay returns the first answer, block id included, so a client that lost the reply
    // still learns which block it started.
    EXPECT_EQ(first, again);
    EXPECT_EQ(me.get(QStringLiteral("/api/blocks?step=step1")).size(), 1u);

    const qint64 block = first["block_id"].get<qint64>();
    answer(me, block, q(0), true, {{"op_uuid", "u-answer"}});
    // Deliberately contradicts the call before it while using the same op_uuid. The stored result
    // must stay correct, which shows that the id decides and not the content.
    answer(me, block, q(0), false, {{"op_uuid", "u-answer"}});
    const Json detail = me.get(QStringLiteral("/api/block/%1/detail").arg(block));
    ASSERT_EQ(detail["responses"].size(), 1u);
    EXPECT_EQ(detail["responses"][0]["is_correct"], true);

    const Json highlight{{"question_id", q(0)},
                         {"step", "step1"},
                         {"zone", "question"},
                         {"selected_text", "year-old"},
                         {"op_uuid", "u-highlight"}};
    // The two calls may run in either order within the macro. That does not matter, because the
    // bodies are identical and both answers must be equal.
    EXPECT_EQ(me.posted(QStringLiteral("/api/highlight"), highlight),
              me.posted(QStringLiteral("/api/highlight"), highlight));
    EXPECT_EQ(me.get(QStringLiteral("/api/highlights/%1?step=step1").arg(q(0))).size(), 1u);
    // One repeat each for the start, the answer and the highlight.
    EXPECT_EQ(sync.duplicates(), 3);
    // The log of applied writes holds the first answer alone; the repeat is counted as a duplicate
    // and not logged again.
    EXPECT_EQ(sync.appliedTo(QStringLiteral("/api/block/answer")).size(), 1);
}

TEST_F(StudyStoreRoutesTest, WritesNamingAQuestionTheBankDoesNotHaveChangeNothing)
{
    // The write is accepted with a 200, but the answer says that the question is not a favourite.
    EXPECT_EQ(me.posted(QStringLiteral("/api/fav/toggle"), {{"question_id", 12}, {"step", "step1"}})["favorited"],
              false);
    me.posted(QStringLiteral("/api/note"), {{"question_id", 12}, {"step", "step1"}, {"note", "x"}});
    me.posted(QStringLiteral("/api/reflection"),
              {{"question_id", "12"}, {"qbank_id", "step1"}, {"reason_code", "misread"}});
    // Here the answer still carries an id although nothing is stored, as the empty highlight list
    // further down confirms.
    EXPECT_TRUE(me.posted(QStringLiteral("/api/highlight"), {{"question_id", 12}, {"step", "step1"}}).contains("id"));
    EXPECT_TRUE(me.get(QStringLiteral("/api/favs/all")).empty());
    EXPECT_TRUE(me.get(QStringLiteral("/api/notes/all")).empty());
    EXPECT_TRUE(me.get(QStringLiteral("/api/highlights/all"))["mcq"].empty());
    EXPECT_EQ(me.get(QStringLiteral("/api/stats/reflections?qbank_id=step1"))["total"], 0);
    // Logged as received all the same.
    EXPECT_EQ(sync.appliedTo(QStringLiteral("/api/fav/toggle")).size(), 1);
}

TEST_F(StudyStoreRoutesTest, AResetNeedsThePasswordAndClearsOnlyThatBankOfThatAccount)
{
    // Gives the first bank a block and a wrong answer, so the reset has progress to clear as well
    // as the marks made below.
    const qint64 block = start(me, {q(0), q(1)});
    answer(me, block, q(0), false);
    // Makes one mark of every kind in both banks. Those in step1 must disappear and those in step2
    // are the control that must remain.
    for (const char *key : {"step1", "step2"}) {
        const qint64 question = q(3, key);
        me.posted(QStringLiteral("/api/fav/toggle"), {{"question_id", question}, {"step", key}});
        me.posted(QStringLiteral("/api/note"), {{"question_id", question}, {"step", key}, {"note", "n"}});
        me.posted(QStringLiteral("/api/highlight"),
                  {{"question_id", question}, {"step", key}, {"selected_text", "ab"}});
        me.posted(QStringLiteral("/api/reflection"),
                  {{"question_id", std::to_string(question)}, {"qbank_id", key}, {"reason_code", "misread"}});
    }
    // A block of the other account in the very bank that is reset, to show that the reset is
    // limited to its caller.
    const qint64 theirs = start(other, {q(0)});

    struct Refusal {
        const char *name;
        Json body;
        int status;
        const char *error;
    };
    // Two kinds of refusal: a password that is present but not this account's gives 403, and a
    // missing field gives 400.
    const Refusal refusals[] = {
        {"wrong password", {{"qbank_id", "step1"}, {"password", "wrong"}}, 403, "Incorrect password."},
        {"another account's password",
         {{"qbank_id", "step1"}, {"password", otherPassword.toStdString()}},
         403,
         "Incorrect password."},
        {"no password", {{"qbank_id", "step1"}}, 400, "Password is required."},
        {"no bank", {{"password", demoPassword.toStdString()}}, 400, "qbank_id is required."},
    };
    for (const Refusal &r : refusals) {
        SCOPED_TRACE(r.name);
        const Reply refused = me.post(QStringLiteral("/api/account/reset-qbank"), r.body);
        EXPECT_EQ(refused.status, r.status);
        // The full body is compared, so the refusal must say "ok": false first and then exactly
        // this message.
        EXPECT_EQ(refused.json(), (Json{{"ok", false}, {"error", r.error}}));
    }
    // Refusals change nothing and keep the session.
    EXPECT_EQ(me.get(QStringLiteral("/api/blocks?step=step1")).size(), 1u);

    EXPECT_EQ(me.posted(QStringLiteral("/api/account/reset-qbank"),
                        {{"qbank_id", "step1"}, {"password", demoPassword.toStdString()}}),
              (Json{{"ok", true}}));
    EXPECT_TRUE(me.get(QStringLiteral("/api/blocks?step=step1")).empty());
    // Every question is unused again, including q(0), whose wrong answer went with the bank's
    // history.
    EXPECT_EQ(me.get(QStringLiteral("/api/questions?step=1&status=unused")).size(), bank("step1").questions.size());
    const Json data = me.get(QStringLiteral("/api/offline/user-data?step_key=step1"));
    for (const char *list : {"blocks", "favorites", "notes", "highlights", "reflections"})
        EXPECT_TRUE(data[list].empty()) << list;
    const Json kept = me.get(QStringLiteral("/api/offline/user-data?step_key=step2"));
    // Blocks are not in this list because none was started in step2.
    for (const char *list : {"favorites", "notes", "highlights", "reflections"})
        EXPECT_EQ(kept[list].size(), 1u) << list;
    EXPECT_EQ(idsIn(other.get(QStringLiteral("/api/blocks?step=step1"))), (QList<qint64>{theirs}));
}

TEST_F(StudyStoreRoutesTest, TheCatalogueAndItsLogos)
{
    const Json catalogue = me.get(QStringLiteral("/api/categories"));
    ASSERT_EQ(catalogue["categories"].size(), 3u);
    const Json &licensing = catalogue["categories"][0];
    EXPECT_EQ(licensing["logo_url"], QbankRoutes::pngLogoPath.toStdString());
    EXPECT_EQ(licensing["accent"], "#2A7A74");
    // Compares whole objects, so the keys must also come in this order.
    EXPECT_EQ(licensing["banks"],
              Json::array({Json{{"step", 1}, {"key", "step1"}, {"name", "Step 1"}, {"count", 150}},
                           Json{{"step", 2}, {"key", "step2"}, {"name", "Step 2 CK"}, {"count", 150}}}));
    const Json &rotations = catalogue["categories"][1];
    EXPECT_EQ(rotations["desc"], "");
    EXPECT_EQ(rotations["accent"].get<std::string>().size(), 9u); // "#" and eight digits
    EXPECT_EQ(rotations["banks"][0]["key"], "step3");
    const Json &third = catalogue["categories"][2];
    EXPECT_FALSE(third.contains("accent"));
    EXPECT_TRUE(third["banks"].empty());
    // Latin-1 and UTF-8 give the same bytes for plain ASCII and differ for anything beyond it: an
    // e with an acute accent is one byte in the first and two in the second.
    EXPECT_NE(QString::fromStdString(third["name"].get<std::string>()).toLatin1(),
              QString::fromStdString(third["name"].get<std::string>()).toUtf8()); // accented

    struct Logo {
        QString path;
        int status;
        QByteArray type;
        QByteArray start;
    };
    // The expected starts are the first bytes of each format; the missing logo answers with a JSON
    // error object, hence the brace.
    const Logo logos[] = {{QbankRoutes::pngLogoPath, 200, "image/png", "\x89PNG"},
                          {QbankRoutes::svgLogoPath, 200, "image/svg+xml", "<svg"},
                          {QbankRoutes::missingLogoPath, 404, "application/json", "{"}};
    for (const Logo &logo : logos) {
        SCOPED_TRACE(qPrintable(logo.path));
        const Reply reply = me.send("GET", logo.path, {}, false); // no session needed
        EXPECT_EQ(reply.status, logo.status);
        EXPECT_EQ(reply.contentType, logo.type);
        EXPECT_TRUE(reply.body.startsWith(logo.start));
    }

    // An explicit catalogue wins.
    sync.setCategories(Json{{"categories", Json::array()}});
    EXPECT_EQ(me.get(QStringLiteral("/api/categories")), (Json{{"categories", Json::array()}}));
}

TEST_F(StudyStoreRoutesTest, MetadataCountsMultiIdTagsAndGroupsTheSystems)
{
    const Json meta = me.get(QStringLiteral("/api/meta?step=1"));
    EXPECT_EQ(meta["total"], 150);
    QHash<qint64, qint64> subjects;
    for (const Json &s : meta["subjects"])
        subjects.insert(s["id"].get<qint64>(), s["count"].get<qint64>());
    // Subject 7 only appears in multi-id tags; each question counts once under every id of its tag.
    qint64 tagged = 0;
    // Counts from the generated bank itself, so the expectation does not depend on the route under
    // test.
    for (const Json &question : bank("step1").questions)
        tagged += DemoBanks::subjectIdsOf(question).contains(7) ? 1 : 0;
    // Without at least one tagged question the comparison below would be 0 with 0 and prove
    // nothing.
    EXPECT_GT(tagged, 0);
    // value gives 0 for an id that is absent, so a subject missing from the answer fails here.
    EXPECT_EQ(subjects.value(7), tagged);

    QStringList groups;
    for (const Json &g : meta["system_groups"]) {
        groups.append(QString::fromStdString(g["group"].get<std::string>()));
        qint64 sum = 0;
        for (const Json &item : g["items"])
            sum += item["count"].get<qint64>();
        // The total of a group is the sum of its systems' counts and has to stay in step with
        // them.
        EXPECT_EQ(g["total"], sum);
    }
    // Sorting a copy and comparing shows that the service already sends the groups in order, by
    // code unit. An opening bracket sorts before the letters.
    QStringList sorted = groups;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(groups, sorted);
    EXPECT_TRUE(groups.contains(QStringLiteral("(Multisystem)")));
    const qsizetype cardiology = groups.indexOf(QStringLiteral("Cardiology"));
    // Stops the test here if the group is absent, since indexOf would give -1 and the lines below
    // use it as an index.
    ASSERT_GE(cardiology, 0);
    // Two systems that differ only in the bracketed part share one group, named by the part before
    // the bracket, and keep their full names as items.
    EXPECT_EQ(meta["system_groups"][cardiology]["items"][0]["name"], "Cardiology (Adult)");
    EXPECT_EQ(meta["system_groups"][cardiology]["items"][1]["name"], "Cardiology (Pediatric)");
    EXPECT_EQ(me.send("GET", QStringLiteral("/api/meta?step=42")).status, 404);
}

TEST_F(StudyStoreRoutesTest, QuestionFiltersAndCaseGroups)
{
    // Appends further filters to a fixed bank and gives the ids in the order served.
    const auto ids = [&](const QString &query) {
        return idsIn(me.get(QStringLiteral("/api/questions?step=1") + query));
    };
    struct Case {
        const char *name;
        QString query;
        // States the rule of a filter as a test on one question, so the expected ids are worked
        // out from the bank and not copied from an answer.
        std::function<bool(const Json &question)> expected;
    };
    const Case cases[] = {
        {"subject, also by tag", QStringLiteral("&subIds=7"),
         [](const Json &question) { return DemoBanks::subjectIdsOf(question).contains(7); }},
        {"systems", QStringLiteral("&sysIds=1,2"),
         [](const Json &question) {
             // Several ids in one filter widen it: a question matches when it has either system.
             // Different filters narrow each other, as the last row shows.
             const QList<qint64> systems = DemoBanks::systemIdsOf(question);
             return systems.contains(1) || systems.contains(2);
         }},
        {"difficulty", QStringLiteral("&difficulty=hard"),
         [](const Json &question) { return question["difficulty"] == "hard"; }},
        {"all together", QStringLiteral("&subIds=3&difficulty=easy"),
         [](const Json &question) {
             return DemoBanks::subjectIdsOf(question).contains(3) && question["difficulty"] == "easy";
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QList<qint64> expected;
        for (const Json &question : bank("step1").questions)
            if (c.expected(question))
                expected.append(idOf(question));
        // Guards against a row whose rule matches nothing, which an empty answer would satisfy.
        EXPECT_FALSE(expected.isEmpty());
        // Compares lists, so the service must keep the order of the bank.
        EXPECT_EQ(ids(c.query), expected);
    }
    EXPECT_EQ(me.send("GET", QStringLiteral("/api/questions?step=1&status=odd")).status, 400);

    // The difficulty is what a downloaded bank computes from the peer statistics.
    for (const Json &question : bank("step1").questions) {
        const double taken = question["pplTaken"].get<double>();
        // A question nobody has taken gets -1, which avoids dividing by zero and marks it as
        // having no difficulty.
        const double share = taken > 0 ? question["corrTaken"].get<double>() / taken : -1;
        // The lower bounds are inclusive: 70 correct of 100 is easy, 69 and 50 are medium, 49 is
        // hard, and no takers gives the empty text.
        const char *expected = share < 0 ? "" : share >= 0.7 ? "easy" : share >= 0.5 ? "medium" : "hard";
        EXPECT_EQ(question["difficulty"], expected) << idOf(question);
    }

    // Case groups: 9 and 15 are children of 8 and share a subject that 8 does not have; 0 and the own id name no
    // parent.
    QHash<qint64, Json> parents;
    for (const Json &entry : me.get(QStringLiteral("/api/questions?step=1")))
        parents.insert(entry["id"].get<qint64>(), entry["parentQId"]);
    EXPECT_EQ(parents.value(q(9)), q(8));
    EXPECT_EQ(parents.value(q(15)), q(8));
    // The odd parents reach the client as they are, not normalised: 0 here, the question's own id
    // next and null after that. A client has to treat all three as having no parent.
    EXPECT_EQ(parents.value(q(21)), 0);
    EXPECT_EQ(parents.value(q(23)), q(23));
    EXPECT_TRUE(parents.value(q(22)).is_null());
    const auto subjectOf = [&](int index) { return bank("step1").questions[index]["subId"]; };
    EXPECT_EQ(subjectOf(9), subjectOf(15));
    EXPECT_NE(subjectOf(9), subjectOf(8));
    // Filters by the subject of the children. Both are returned although their parent is not, so a
    // client must cope with a case group whose parent is absent from the list.
    const QList<qint64> siblings = ids(QStringLiteral("&subIds=%1").arg(subjectOf(9).get<qint64>()));
    EXPECT_TRUE(siblings.contains(q(9)) && siblings.contains(q(15)) && !siblings.contains(q(8)));
}

TEST_F(StudyStoreRoutesTest, TheQuizPlayersQuestionsCarryEveryKindOfContent)
{
    const auto question = [&](int index) { return me.get(QStringLiteral("/api/question/%1?step=1").arg(q(index))); };
    // The value has to be a JSON string; get throws for any other type, which fails the test.
    const auto has = [](const Json &value, const char *text) {
        return QString::fromStdString(value.get<std::string>()).contains(QLatin1String(text));
    };
    // A question with several correct answers marks itself with isSATA and sends corrAns as an
    // array.
    EXPECT_TRUE(question(5)["isSATA"] == true && question(5)["corrAns"].is_array());
    EXPECT_TRUE(has(question(0)["question"], "Show Hint"));
    EXPECT_TRUE(has(question(2)["answers"][2]["answerText"], "<img src=\"opt_"));
    // An option without text keeps its place in the list, so the positions of the others do not
    // shift.
    EXPECT_EQ(question(2)["answers"][4]["answerText"], "");
    EXPECT_TRUE(has(question(6)["answers"][3]["answerText"], "<table>"));
    EXPECT_EQ(question(6)["refs"][0]["refLink"], "https://example.org/ref");
    EXPECT_EQ(question(6)["refs"][1]["refLink"], "");
    EXPECT_EQ(question(7)["explanation"], "");
    EXPECT_EQ(question(7)["pplTaken"], 0);
    EXPECT_GT(question(8)["pplTaken"].get<qint64>(), 0);
    EXPECT_TRUE(has(question(12)["question"], "href=\"12,34\""));
    // Here the further media are one string joined by a comma and a space; the download form gives
    // them as an array called otherMediasList.
    EXPECT_EQ(question(12)["otherMedias"], QStringLiteral("exhibit_%1a.png, exhibit_%1b.svg").arg(q(12)).toStdString());
    EXPECT_TRUE(has(question(13)["question"], "<th>Platelets"));
    EXPECT_TRUE(has(question(14)["question"], "class=\"FIGURE\""));
    EXPECT_TRUE(has(question(15)["question"], ".svg"));
    EXPECT_TRUE(has(question(16)["explanation"], ".mp3") && has(question(16)["explanation"], ".mp4"));
    EXPECT_TRUE(has(question(16)["explanation"], ".html"));
}

TEST_F(StudyStoreRoutesTest, TheDownloadFormOfABank)
{
    const Json form = me.get(QStringLiteral("/api/offline/questions?step=1"));
    EXPECT_EQ(form["total"], 150);
    ASSERT_EQ(form["questions"].size(), 150u);
    const Json &first = form["questions"][0];
    // Checks presence only. A field without a value must still be there, as null or empty.
    for (const char *key :
         {"id",       "title",     "question",  "explanation",     "answers",      "refs",     "corrAns",
          "isSATA",   "subId",     "sysId",     "subIds",          "sysIds",       "subName",  "sysName",
          "pplTaken", "corrTaken", "mediaName", "otherMediasList", "questionType", "parentQId"})
        EXPECT_TRUE(first.contains(key)) << key;
    EXPECT_EQ(first["otherMediasList"], Json::array({QStringLiteral("extra_%1a.png").arg(q(0)).toStdString(),
                                                     QStringLiteral("extra_%1b.mp3").arg(q(0)).toStdString()}));
    EXPECT_TRUE(form["questions"][5]["corrAns"].is_array());
    // Every id stands between two commas, so a search for ",7," finds subject 7 and does not match
    // 17.
    EXPECT_EQ(form["questions"][3]["subIds"], ",4,7,");
    EXPECT_TRUE(form["questions"][4]["sysIds"].is_string());
    EXPECT_FALSE(form["systemsFull"].empty());
    EXPECT_EQ(form["subjectsFull"][0], (Json{{"id", 1}, {"name", "Anatomy"}, {"question_count", 25}}));

    // The text-only bank names no media at all.
    for (const Json &question : me.get(QStringLiteral("/api/offline/questions?step=3"))["questions"]) {
        EXPECT_TRUE(question["mediaName"].is_null());
        EXPECT_TRUE(question["otherMediasList"].empty());
        // Searches the whole question as text, which also covers file names inside the wording,
        // the options and the explanation.
        EXPECT_FALSE(QString::fromStdString(question.dump()).contains(u".png"));
    }
    EXPECT_EQ(me.send("GET", QStringLiteral("/api/offline/questions?step=9")).status, 404);

    // A slow download for pause and cancel.
    qbank.setOfflinePace(400ms, 0);
    QElapsedTimer timer;
    timer.start();
    me.get(QStringLiteral("/api/offline/user-data?step_key=step1"));
    // The pace set above is 400 ms; the bound is a little lower to allow for timer granularity.
    // The pace applies to the user data route too, not just to the questions.
    EXPECT_GE(timer.elapsed(), 380);
}

TEST_F(StudyStoreRoutesTest, MediaAreServedToTheSignedInAndTheArchiveHoldsTheSameFiles)
{
    BoxArchiveRoutes boxes{backend};
    const DemoBanks::Bank &step1 = bank("step1");
    // The archive is built from the same list of members that the bank offers, so the loop below
    // can compare it file by file with what the media route serves.
    const QList<DemoBoxArchive::TarMember> members = QbankRoutes::archiveMembers(step1);
    const DemoBoxArchive::Box box = DemoBoxArchive::makeBox(members);
    boxes.addBank(1, box, int(members.size()));

    const Json announced = me.get(QStringLiteral("/api/offline/box?step=1"));
    EXPECT_EQ(announced["file_count"], step1.media.size());
    // The sizes are keyed by the step number as text, and only the bank registered above appears.
    EXPECT_EQ(me.get(QStringLiteral("/api/offline/sizes")),
              (Json{{"1", {{"box_size", box.bytes.size()}, {"file_count", step1.media.size()}}}}));
    // The archive is fetched without a session, unlike the single media files, because its content
    // is encrypted.
    const Reply archive = me.send("GET", BoxArchiveRoutes::pathFor(1), {}, false);
    ASSERT_EQ(archive.status, 200);
    const QHash<QString, QByteArray> inside = membersOf(opened(box, archive.body));
    // opened gives an empty array on any failure, which would leave no members, so this line also
    // stands for a successful decryption and unpacking.
    ASSERT_EQ(inside.size(), step1.media.size());

    struct Kind {
        const char *suffix;
        QByteArray type;
        // A lower bound in bytes, so an empty or token file does not count as a usable medium.
        qint64 atLeast;
    };
    const Kind kinds[] = {{".png", "image/png", 1000},
                          {".svg", "image/svg+xml", 200},
                          {".mp3", "audio/mpeg", 10000},
                          {".mp4", "video/mp4", 100000},
                          {".html", "text/html; charset=utf-8", 200}};
    QSet<QString> seen;
    for (const QString &name : step1.media) {
        const Reply served = me.send("GET", QStringLiteral("/media/1/") + name);
        ASSERT_EQ(served.status, 200) << qPrintable(name);
        // Members are stored under a "media/" prefix. A missing member gives an empty array, which
        // differs from the served bytes and fails.
        EXPECT_EQ(inside.value(QStringLiteral("media/") + name), served.body) << qPrintable(name);
        for (const Kind &kind : kinds) {
            if (name.endsWith(QLatin1String(kind.suffix))) {
                seen.insert(QLatin1String(kind.suffix));
                EXPECT_EQ(served.contentType, kind.type);
                EXPECT_GE(served.body.size(), kind.atLeast) << qPrintable(name);
            }
        }
        if (name.startsWith(u"fig_")) {
            EXPECT_GE(served.body.size(), 200 * 1024) << "figures weigh a few hundred KB";
        }
    }
    // Every kind in the table was met at least once; otherwise the checks inside the loop could
    // pass by never running.
    EXPECT_EQ(seen.size(), 5);
    EXPECT_EQ(me.send("GET", QStringLiteral("/media/1/") + step1.media.front(), {}, false).status, 401);
    EXPECT_EQ(me.send("GET", QStringLiteral("/media/1/unknown.png")).status, 404);
    EXPECT_EQ(me.send("GET", QStringLiteral("/media/3/fig_300001.png")).status, 404);

    // No archive for the text-only bank; a switch takes one away; a slow link for pause and cancel.
    struct Announce {
        const char *name;
        std::function<void()> before;
        int step;
        int status;
    };
    const Announce announces[] = {
        {"text-only bank", [] {}, 3, 404},
        {"switched off", [&] { boxes.setBoxMissing(1, true); }, 1, 404},
        {"switched on again", [&] { boxes.setBoxMissing(1, false); }, 1, 200},
    };
    for (const Announce &a : announces) {
        SCOPED_TRACE(a.name);
        a.before();
        EXPECT_EQ(me.send("GET", QStringLiteral("/api/offline/box?step=%1").arg(a.step)).status, a.status);
    }
    // The requested range is 400 KiB, so at this rate the transfer takes about one second.
    boxes.setBytesPerSecond(400 * 1024);
    QElapsedTimer timer;
    timer.start();
    // A manager of its own, because Account::send has no way to add a Range header. The request
    // carries no cookie, which this path does not need.
    QNetworkAccessManager nam;
    QNetworkRequest request{QUrl(primaryUrl() + BoxArchiveRoutes::pathFor(1))};
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setCaCertificates({TestPki::instance().root()});
    request.setSslConfiguration(tls);
    // Both ends of a byte range are inclusive, so 0 to 409599 is 409600 bytes, or 400 times 1024.
    request.setRawHeader("Range", "bytes=0-409599");
    std::unique_ptr<QNetworkReply> slow(nam.get(request));
    ASSERT_TRUE(waitUntil([&] { return slow->isFinished(); }, 30s));
    EXPECT_EQ(slow->readAll(), box.bytes.left(400 * 1024));
    // Below the nominal second, so small differences in pacing do not fail the test, yet far
    // longer than an unthrottled loopback transfer.
    EXPECT_GE(timer.elapsed(), 800);
}

TEST_F(StudyStoreRoutesTest, EveryBankWithMediaGetsAnArchiveAndItsSize)
{
    BoxArchiveRoutes boxes{backend};
    qbank.addArchives(boxes);
    const Json sizes = me.get(QStringLiteral("/api/offline/sizes"));
    // Three banks are generated and the text-only one has nothing to pack, which leaves two.
    ASSERT_EQ(sizes.size(), 2u) << sizes.dump();
    for (const char *key : {"step1", "step2"}) {
        SCOPED_TRACE(key);
        const Json announced = me.get(QStringLiteral("/api/offline/box?step=%1").arg(bank(key).step));
        EXPECT_EQ(announced["file_count"], bank(key).media.size());
        // A client may show the size before it asks for the archive, so both routes must give the
        // same number.
        EXPECT_EQ(sizes[std::to_string(bank(key).step)]["box_size"], announced["box_size"]);
        // The link is absolute and starts with the address of the server that was asked, here the
        // primary one.
        EXPECT_EQ(announced["url"], QString(primaryUrl() + BoxArchiveRoutes::pathFor(bank(key).step)).toStdString());
    }
    const Reply textOnly = me.send("GET", QStringLiteral("/api/offline/box?step=3"));
    EXPECT_EQ(textOnly.status, 404);
    EXPECT_TRUE(textOnly.json().contains("error"));
}

TEST_F(StudyStoreRoutesTest, DownloadReportsAreRecorded)
{
    me.posted(QStringLiteral("/api/offline/box-complete"),
              {{"step", 1}, {"prefix", "demo/1"}, {"box_size", 10}, {"file_count", 3}});
    me.posted(QStringLiteral("/api/offline/box-failed"), {{"step", 2}, {"reason", "sha_mismatch"}});
    // Ends the test if nothing was logged, because the next line reads the first entry.
    ASSERT_EQ(sync.appliedTo(QStringLiteral("/api/offline/box-complete")).size(), 1);
    EXPECT_EQ(sync.appliedTo(QStringLiteral("/api/offline/box-complete"))[0].body["file_count"], 3);
    ASSERT_EQ(sync.appliedTo(QStringLiteral("/api/offline/box-failed")).size(), 1);
    EXPECT_EQ(sync.appliedTo(QStringLiteral("/api/offline/box-failed"))[0].body["reason"], "sha_mismatch");
    // The entry names the account that sent the report, taken from its session, as the body has no
    // such field.
    EXPECT_EQ(sync.appliedTo(QStringLiteral("/api/offline/box-failed"))[0].email, demoEmail);
}

TEST_F(StudyStoreRoutesTest, ReflectionCountsAndAnalyticsComeFromTheAccountsAnswers)
{
    // Nothing yet: zeros with the right types.
    const Json none = me.get(QStringLiteral("/api/analytics?step=all"));
    // 450 is three banks of 150 questions. An account without answers gets an accuracy of 0.0 and
    // not null.
    EXPECT_EQ(none["overall"], (Json{{"answered", 0},
                                     {"unique_answered", 0},
                                     {"correct", 0},
                                     {"accuracy", 0.0},
                                     {"total_q", 450},
                                     {"blocks_done", 0}}));
    EXPECT_EQ(none["status_counts"], (Json{{"correct", 0}, {"incorrect", 0}, {"unused", 450}, {"total", 450}}));

    // Four questions of which three get an answer, so measures based on answers and on questions
    // give different numbers below.
    const qint64 block = start(me, {q(0), q(1), q(2), q(3)}, {{"label", "Scored"}});
    answer(me, block, q(0), true);
    answer(me, block, q(1), true);
    answer(me, block, q(2), false);
    me.posted(QStringLiteral("/api/block/complete"),
              {{"block_id", block}, {"correct_count", 2}, {"total_questions", 4}});
    // Three reflections, one with the reason "other". The counts that follow name four reasons and
    // leave it out, so the total is 2 and not 3.
    for (const auto &[index, reason] : {std::pair{2, "knowledge_gap"}, std::pair{1, "misread"}, std::pair{3, "other"}})
        me.posted(QStringLiteral("/api/reflection"),
                  {{"question_id", std::to_string(q(index))}, {"qbank_id", "step1"}, {"reason_code", reason}});

    const Json counts = me.get(QStringLiteral("/api/stats/reflections?qbank_id=step1"));
    EXPECT_EQ(counts, (Json{{"counts", {{"knowledge_gap", 1}, {"memory_lapse", 0}, {"misread", 1}, {"self_doubt", 0}}},
                            {"total", 2}}));
    // Restricting the question ids leaves the single reflection made on q(2).
    EXPECT_EQ(me.get(QStringLiteral("/api/stats/reflections?qbank_id=step1&question_ids=%1").arg(q(2)))["total"], 1);
    EXPECT_EQ(me.send("GET", QStringLiteral("/api/stats/reflections")).status, 400);
    EXPECT_EQ(other.get(QStringLiteral("/api/stats/reflections?qbank_id=step1"))["total"], 0);

    struct Case {
        const char *step;
        qint64 answered;
        qint64 totalQ;
        qint64 blocks;
    };
    const Case cases[] = {{"all", 3, 450, 1}, {"step1", 3, 150, 1}, {"step2", 0, 150, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.step);
        const Json a = me.get(QStringLiteral("/api/analytics?step=%1").arg(QLatin1String(c.step)));
        EXPECT_EQ(a["overall"]["answered"], c.answered);
        EXPECT_EQ(a["overall"]["total_q"], c.totalQ);
        EXPECT_EQ(a["overall"]["blocks_done"], c.blocks);
        // Unused is what remains of the chosen scope: 450 less 3 for all banks, 150 less 3 for
        // step1, and all 150 for step2.
        EXPECT_EQ(a["status_counts"]["unused"], c.totalQ - c.answered);
        EXPECT_EQ(a["status_counts"]["total"], c.totalQ);
        for (const char *list : {"by_subject", "by_system", "by_day", "blocks_timeline"})
            EXPECT_TRUE(a[list].is_array()) << list;
        // The remaining checks expect one day and one finished block, which a bank without answers
        // does not have.
        if (c.answered == 0)
            continue;
        // Tested separately because the library compares numbers by value, so an integer would
        // equal a float of the same amount.
        EXPECT_TRUE(a["overall"]["accuracy"].is_number_float());
        // Two correct of three answered, as a percentage rounded to one decimal: 66.666 becomes
        // 66.7.
        EXPECT_DOUBLE_EQ(a["overall"]["accuracy"].get<double>(), 66.7);
        EXPECT_EQ(a["status_counts"]["correct"], 2);
        EXPECT_EQ(a["status_counts"]["incorrect"], 1);
        ASSERT_EQ(a["by_day"].size(), 1u);
        EXPECT_EQ(a["by_day"][0]["date"].get<std::string>().size(), 10u);
        EXPECT_EQ(a["by_day"][0]["answered"], 3);
        ASSERT_EQ(a["blocks_timeline"].size(), 1u);
        EXPECT_EQ(a["blocks_timeline"][0]["label"], "Scored");
        // The score of a block is measured against its questions, not its answers: 2 of 4 gives
        // 50, while the accuracy above uses the three answered.
        EXPECT_DOUBLE_EQ(a["blocks_timeline"][0]["score"].get<double>(), 50.0);
        EXPECT_EQ(a["blocks_timeline"][0]["total"], 4);
        qint64 subjects = 0;
        for (const Json &s : a["by_subject"])
            subjects += s["answered"].get<qint64>();
        // The three answers add up over the subjects. q(3), whose tag names two subjects, is
        // deliberately not among the answered ones.
        EXPECT_EQ(subjects, 3);
    }
    EXPECT_EQ(other.get(QStringLiteral("/api/analytics?step=all"))["overall"]["answered"], 0);
}

TEST_F(StudyStoreRoutesTest, TheDemoAccountHasAWeekOfWorkInTheFirstBank)
{
    // Fills the account after it has signed in; the session stays valid and the next reads show
    // the new content.
    qbank.addDemoAccount(demoEmail);
    const Json blocks = me.get(QStringLiteral("/api/blocks?step=step1"));
    // Looking blocks up by id keeps the table below independent of the order in which the list
    // arrives.
    QHash<qint64, Json> byId;
    for (const Json &b : blocks)
        byId.insert(b["id"].get<qint64>(), b);
    EXPECT_EQ(byId.size(), 8);
    EXPECT_TRUE(me.get(QStringLiteral("/api/blocks?step=step2")).empty());
    struct Case {
        qint64 id;
        bool completed;
        bool exam;
        bool hasSeconds;
        // True when the block has a number in sec_per_question; the untimed ones must not send a
        // number there.
        bool official;
        bool hasIds;
    };
    const Case cases[] = {{1101, true, false, false, false, true}, {1102, true, true, true, false, true},
                          {1103, false, true, false, false, true}, {1104, false, false, false, false, true},
                          {1105, true, true, true, true, true},    {1106, false, false, false, false, false},
                          {1107, false, true, true, false, true},  {1108, true, false, false, false, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        const Json b = byId.value(c.id);
        EXPECT_EQ(b["completed_at"].is_string(), c.completed);
        EXPECT_EQ(b["is_exam_mode"], c.exam);
        EXPECT_EQ(b["sec_per_question"].is_number(), c.hasSeconds);
        // In this table an official block is one whose test_uuid is text.
        EXPECT_EQ(b["test_uuid"].is_string(), c.official);
        EXPECT_EQ(b["has_question_ids"], c.hasIds);
    }
    // This block has no list of question ids and still reports its answers, so the count cannot be
    // derived from such a list.
    EXPECT_EQ(byId.value(1106)["answered_count"], 6);
    EXPECT_EQ(byId.value(1101)["answered_count"], 9);

    // The ongoing tutor block holds every stored kind of answer: ids joined by commas, texts joined by a bar, an
    // option's wording and an empty one.
    const Json detail = me.get(QStringLiteral("/api/block/1104/detail"));
    // The checks after the loop read kinds[0] to kinds[3], so exactly four answers are required
    // first.
    ASSERT_EQ(detail["responses"].size(), 4u);
    QStringList kinds;
    for (const Json &r : detail["responses"]) {
        EXPECT_FALSE(r.contains("selected_answer_id"));
        kinds.append(QString::fromStdString(r["selected_answer"].get<std::string>()));
    }
    // Two option ids joined by a comma, such as "12,34", and nothing around them.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+,\\d+$")).match(kinds[0]).hasMatch()) << qPrintable(kinds[0]);
    EXPECT_TRUE(kinds[1].contains(u'|'));
    EXPECT_FALSE(kinds[2].isEmpty());
    EXPECT_TRUE(kinds[3].isEmpty());

    EXPECT_EQ(me.get(QStringLiteral("/api/favs/all")).size(), 5u);
    EXPECT_EQ(me.get(QStringLiteral("/api/notes/all")).size(), 3u);
    EXPECT_EQ(me.get(QStringLiteral("/api/highlights/all"))["mcq"].size(), 4u);
    EXPECT_EQ(me.get(QStringLiteral("/api/stats/reflections?qbank_id=step1"))["total"], 6);
    const Json analytics = me.get(QStringLiteral("/api/analytics?step=all"));
    // The completed ones in the table above: 1101, 1102, 1105 and 1108.
    EXPECT_EQ(analytics["overall"]["blocks_done"], 4);
    EXPECT_EQ(analytics["by_day"].size(), 6u);
    // The last entry is today, so the demo work is dated relative to the current day and the days
    // are listed up to it.
    EXPECT_EQ(analytics["by_day"].back()["date"], QDate::currentDate().toString(Qt::ISODate).toStdString());
    // Every highlight's text is in its zone, so the page can restore it.
    for (const Json &h : me.get(QStringLiteral("/api/highlights/all"))["mcq"]) {
        // Asks without a step, so the question has to be found by its id alone.
        const Json question = me.get(QStringLiteral("/api/question/%1").arg(h["id"].get<qint64>()));
        // Any zone other than the explanation is looked up in the question's text.
        const char *zone = h["zone"] == "explanation" ? "explanation" : "question";
        // The selected text is compared with the content after its markup is removed, since a
        // selection made on the page contains no tags.
        EXPECT_TRUE(DemoBanks::plainText(QString::fromStdString(question[zone].get<std::string>()))
                        .contains(QString::fromStdString(h["selected_text"].get<std::string>())))
            << h.dump();
    }
    EXPECT_TRUE(other.get(QStringLiteral("/api/blocks?step=step1")).empty());
}

TEST_F(StudyStoreRoutesTest, TheDeckCountersAndANewerVersion)
{
    struct Case {
        QString query;
        qint64 total;
        qint64 limit;
    };
    // The third row asks for a subject with no cards in step 2 and gets 0, not an error. The last
    // sends a limit that is not a number and gets the default of 20.
    const Case cases[] = {{QStringLiteral("step=all&subject=all&daily_limit=20"), 7380, 20},
                          {QStringLiteral("step=1&subject=Pathology&daily_limit=45"), 980, 45},
                          {QStringLiteral("step=2&subject=Pathology&daily_limit=20"), 0, 20},
                          {QStringLiteral("step=2&subject=all&daily_limit=x"), 2620, 20}};
    for (const Case &c : cases) {
        SCOPED_TRACE(qPrintable(c.query));
        const Json stats = me.get(QStringLiteral("/api/anking/stats?") + c.query);
        for (const char *key : {"total", "due", "due_reviews", "new_cards", "new_today", "daily_limit", "cards_seen"})
            EXPECT_TRUE(stats[key].is_number_integer()) << key;
        EXPECT_EQ(stats["total"], c.total);
        EXPECT_EQ(stats["daily_limit"], c.limit);
        // The cards due are the reviews plus the new ones still on offer, so a client can show the
        // parts and the sum without a mismatch.
        EXPECT_EQ(stats["due"], stats["due_reviews"].get<qint64>() + stats["new_cards"].get<qint64>());
        // New cards already taken today use up the limit: with a limit of 20 and 5 taken, at most
        // 15 more may be offered.
        EXPECT_LE(stats["new_cards"].get<qint64>() + stats["new_today"].get<qint64>(), c.limit);
    }
    EXPECT_EQ(me.get(QStringLiteral("/api/anking/subjects?step=2"))["subjects"].size(), 9u);

    EXPECT_EQ(me.get(QStringLiteral("/api/app-version"))["latest_version"], "1.0.0");
    // Changes the announced version while the server runs; the next request sees it without the
    // routes being installed again.
    AccountRoutes::setLatestVersion(backend, QStringLiteral("1.1.0"));
    EXPECT_EQ(me.get(QStringLiteral("/api/app-version"))["latest_version"], "1.1.0");
}

// Works on the store directly, without a server. It pins down that a highlight is found by its id
// whatever has been removed before it, and that a replacement keeps the position of the one it
// replaces.
TEST(StudyStoreHighlightsTest, AHighlightWithAKnownIdReplacesItInPlaceAfterRemovalsToo)
{
    StudyStore store;
    const QString email = QStringLiteral("a@torvane.app");
    // Highlights of one question that differ in id, colour and bank, which is all these checks
    // need.
    const auto highlight = [](int id, const char *color, const char *step = "step1") {
        return Json{{"id", id}, {"question_id", 7}, {"step_key", step}, {"color", color}};
    };
    // Gives the stored highlights as "id:colour" in their stored order, so one comparison covers
    // position, identity and replacement.
    const auto colors = [&] {
        QStringList out;
        for (const Json &h : store.account(email).highlights)
            out.append(QString::number(h["id"].get<int>()) + u':' + QString::fromStdString(h["color"]));
        return out;
    };
    // Number 4 goes to the second bank, so it is the one that survives the reset further down.
    for (int id : {1, 2, 3, 4})
        store.addHighlight(email, highlight(id, "yellow", id == 4 ? "step2" : "step1"));
    store.addHighlight(email, highlight(3, "green"));
    // Number 3 changed colour in its third place; appending it instead would have put it after 4.
    EXPECT_EQ(colors(), (QStringList{u"1:yellow"_s, u"2:yellow"_s, u"3:green"_s, u"4:yellow"_s}));

    // Removals move the later ones up: a replacement still finds its own.
    EXPECT_TRUE(store.removeHighlight(email, QStringLiteral("2")));
    // A second removal of the same id finds nothing and says so.
    EXPECT_FALSE(store.removeHighlight(email, QStringLiteral("2")));
    // After 2 was removed, 4 moved from the fourth place to the third. A remembered old position
    // would now point past the end.
    store.addHighlight(email, highlight(4, "blue", "step2"));
    // Number 1 stood before the gap and has not moved, so both sides of the removal are covered.
    store.addHighlight(email, highlight(1, "red"));
    EXPECT_EQ(colors(), (QStringList{u"1:red"_s, u"3:green"_s, u"4:blue"_s}));

    // Removes 1 and 3 in one go and leaves 4 as the first entry, which shifts its position again.
    store.resetBank(email, QStringLiteral("step1"));
    store.addHighlight(email, highlight(4, "pink", "step2"));
    // The id 3 no longer exists after the reset, so this one is added at the end instead of
    // replacing anything.
    store.addHighlight(email, highlight(3, "grey"));
    EXPECT_EQ(colors(), (QStringList{u"4:pink"_s, u"3:grey"_s}));
}
