/*
 * Opens encrypted database files through OfflineDb and checks what comes of it: a new key and
 * schema, reuse on a second open, upgrades of old files, and refusals that leave file and key
 * untouched. Old files are built statement by statement over a bare SqlConnection, opened through
 * OfflineDb, then read back through the returned database or over another bare connection. Both
 * routes meet in the key text held by the fake secure store, which must be the same for either to
 * read the file. Tests that reopen the fixture's own file close it first. The last test has no
 * fixture and works on the process-wide instance, which it resets at the end.
 */
#include "core/offline/offline_db.h"

#include "core/offline/offline_key_manager.h"
#include "core/offline/db/sql/sql_connection.h"
#include "core/platform/platform_services.h"
#include "core/storage/app_paths.h"
#include "core/util/json_read.h"
#include "support/offline_db_fixture.h"
#include "support/test_environment.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTimer>

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {
using json = nlohmann::ordered_json;
using Schema = std::set<std::string>;

// The entry of the secure store that holds the key text; tests change or remove this entry to
// stage a key problem.
const QString kKeyName = QLatin1String(OfflineKeyManager::kKeyName);
// Listed in the order of creation, because the first-open test compares this array with
// sqlite_master in rowid order. A new table belongs here too, or the schema comparison does not
// look at its columns.
const char *const kTables[] = {"offline_questions", "offline_banks",   "local_blocks",     "local_responses",
                               "local_favorites",   "local_notes",     "local_highlights", "local_reflections",
                               "local_saved_media", "recent_lectures", "sync_queue",       "offline_lectures"};

// Every column of every table as "table|name|type|notnull|default|pk" and every index with its columns: compared
// as sets, because columns added by an upgrade come last.
Schema schemaOf(SqlConnection &db)
{
    Schema schema;
    for (const char *table : kTables) {
        for (const auto &column : db.query(QStringLiteral("PRAGMA table_info(") + QLatin1String(table) + u')'))
            schema.insert(std::string(table) + '|' + column["name"].get<std::string>() + '|' +
                          column["type"].get<std::string>() + '|' + column["notnull"].dump() + '|' +
                          column["dflt_value"].dump() + '|' + column["pk"].dump());
    }
    // No name filter here, so the automatic indexes SQLite makes for PRIMARY KEY and UNIQUE
    // constraints are compared as well. That is how a lost UNIQUE (block_local_id, question_id)
    // would be noticed, since table_info does not show it.
    for (const auto &index :
         db.query(QStringLiteral("SELECT name, tbl_name FROM sqlite_master WHERE type = 'index' ORDER BY name"))) {
        std::string entry = "index|" + index["name"].get<std::string>() + '|' + index["tbl_name"].get<std::string>();
        // Columns are appended in index order, so the same columns in another order count as a
        // difference: idx_lh_q gives "index|idx_lh_q|local_highlights|step_key|question_id".
        for (const auto &column : db.query(QStringLiteral("PRAGMA index_info(") +
                                           QString::fromStdString(index["name"].get<std::string>()) + u')'))
            entry += '|' + column["name"].get<std::string>();
        schema.insert(entry);
    }
    return schema;
}

// The schema a file had at version 1, as first shipped.
const char *const kVersion1[] = {
    R"(CREATE TABLE offline_questions (step_key TEXT NOT NULL, step_int INTEGER NOT NULL, question_id INTEGER NOT NULL,
        title TEXT, question_html BLOB NOT NULL, explanation_html BLOB NOT NULL, answers_json BLOB NOT NULL,
        refs_json TEXT, corr_ans TEXT, is_sata INTEGER NOT NULL DEFAULT 0, sub_id INTEGER, sys_id INTEGER,
        sub_name TEXT, sys_name TEXT, ppl_taken INTEGER, corr_taken INTEGER, media_name TEXT, other_medias TEXT,
        question_type TEXT, downloaded_at TEXT NOT NULL, PRIMARY KEY (step_key, question_id)))",
    R"(CREATE TABLE offline_banks (step_key TEXT PRIMARY KEY, step_int INTEGER NOT NULL, bank_name TEXT NOT NULL,
        total_questions INTEGER NOT NULL DEFAULT 0, downloaded_q INTEGER NOT NULL DEFAULT 0,
        media_total INTEGER NOT NULL DEFAULT 0, media_downloaded INTEGER NOT NULL DEFAULT 0,
        phase1_done INTEGER NOT NULL DEFAULT 0, phase2_done INTEGER NOT NULL DEFAULT 0,
        phase3_done INTEGER NOT NULL DEFAULT 0, last_updated TEXT, db_size_bytes INTEGER NOT NULL DEFAULT 0))",
    R"(CREATE TABLE local_blocks (local_id TEXT PRIMARY KEY, server_id TEXT, step_key TEXT NOT NULL,
        user_id TEXT NOT NULL, total_questions INTEGER, correct_count INTEGER, label TEXT, question_ids TEXT,
        has_question_ids INTEGER NOT NULL DEFAULT 0, created_at TEXT NOT NULL, completed_at TEXT,
        sync_status TEXT NOT NULL DEFAULT 'pending'))",
    R"(CREATE TABLE local_responses (id INTEGER PRIMARY KEY AUTOINCREMENT, block_local_id TEXT NOT NULL,
        question_id INTEGER NOT NULL, step_key TEXT NOT NULL, selected_answer TEXT, selected_answer_id INTEGER,
        is_correct INTEGER, sync_status TEXT NOT NULL DEFAULT 'pending', UNIQUE (block_local_id, question_id)))",
    R"(CREATE TABLE local_favorites (step_key TEXT NOT NULL, question_id INTEGER NOT NULL,
        is_favorited INTEGER NOT NULL DEFAULT 1, created_at TEXT, sync_status TEXT NOT NULL DEFAULT 'pending',
        PRIMARY KEY (step_key, question_id)))",
    R"(CREATE TABLE local_notes (step_key TEXT NOT NULL, question_id INTEGER NOT NULL, note TEXT,
        updated_at TEXT NOT NULL, sync_status TEXT NOT NULL DEFAULT 'pending', PRIMARY KEY (step_key, question_id)))",
    R"(CREATE TABLE local_highlights (local_id TEXT PRIMARY KEY, server_id TEXT, step_key TEXT NOT NULL,
        question_id INTEGER NOT NULL, zone TEXT NOT NULL, selected_text TEXT NOT NULL, created_at TEXT NOT NULL,
        sync_status TEXT NOT NULL DEFAULT 'pending', deleted INTEGER NOT NULL DEFAULT 0))",
    R"(CREATE TABLE sync_queue (id INTEGER PRIMARY KEY AUTOINCREMENT, op_type TEXT NOT NULL, payload TEXT NOT NULL,
        created_at TEXT NOT NULL, attempt_count INTEGER NOT NULL DEFAULT 0, last_error TEXT))",
    "CREATE INDEX idx_oq_step ON offline_questions(step_key)",
    "CREATE INDEX idx_lb_step ON local_blocks(step_key)",
    "CREATE INDEX idx_lr_block ON local_responses(block_local_id)",
    "CREATE INDEX idx_lr_step ON local_responses(step_key)",
    "CREATE INDEX idx_lh_q ON local_highlights(step_key, question_id)",
};

// What each later version added, in version order (so 8 before 9, and version 10's table without step_int).
std::vector<const char *> changesOfVersion(int version)
{
    // Version 5 has no case, so a file written at 5 has the tables of version 4 and differs only
    // in its user_version. The recent_lectures table and the idx_oq_filter index appear in no case
    // either: an upgraded file can get them only from the open under test.
    switch (version) {
    case 2:
        return {"ALTER TABLE offline_questions ADD COLUMN parent_q_id INTEGER"};
    case 3:
        return {"CREATE TABLE offline_lectures (lecture_id INTEGER PRIMARY KEY, title TEXT NOT NULL, source TEXT, "
                "subject TEXT, chapter TEXT, size_plain INTEGER NOT NULL DEFAULT 0, file_bytes INTEGER NOT NULL "
                "DEFAULT 0, downloaded_at TEXT NOT NULL)"};
    case 4:
        return {"ALTER TABLE offline_questions ADD COLUMN sub_ids TEXT",
                "ALTER TABLE offline_questions ADD COLUMN sys_ids TEXT"};
    case 6:
        return {"ALTER TABLE local_blocks ADD COLUMN is_exam_mode INTEGER NOT NULL DEFAULT 0",
                "ALTER TABLE local_blocks ADD COLUMN sec_per_question REAL",
                "ALTER TABLE local_blocks ADD COLUMN elapsed_seconds INTEGER",
                "ALTER TABLE local_blocks ADD COLUMN test_uuid TEXT",
                "ALTER TABLE local_blocks ADD COLUMN block_index INTEGER"};
    case 7:
        return {"CREATE TABLE local_reflections (step_key TEXT NOT NULL, question_id INTEGER NOT NULL, reason_code "
                "TEXT NOT NULL, updated_at TEXT, sync_status TEXT NOT NULL DEFAULT 'pending', PRIMARY KEY "
                "(step_key, question_id))"};
    case 8:
        return {"ALTER TABLE local_highlights ADD COLUMN color TEXT NOT NULL DEFAULT 'yellow'"};
    case 9:
        return {"ALTER TABLE offline_banks ADD COLUMN owner_email TEXT"};
    case 10:
        return {"CREATE TABLE local_saved_media (local_id TEXT PRIMARY KEY, server_id INTEGER, step_key TEXT NOT "
                "NULL, question_id INTEGER NOT NULL, filename TEXT NOT NULL, media_type TEXT NOT NULL, bank_name "
                "TEXT, note TEXT, created_at TEXT NOT NULL, updated_at TEXT NOT NULL, sync_status TEXT NOT NULL "
                "DEFAULT 'pending', deleted INTEGER NOT NULL DEFAULT 0)"};
    case 11:
        return {"ALTER TABLE local_saved_media ADD COLUMN step_int INTEGER"};
    default:
        return {};
    }
}

// Takes the file name from the same constant as the code under test, so that a file built by hand
// lies where OfflineDb::openIn looks for it.
QString dbFile(const QString &folder)
{
    return folder + u'/' + QLatin1String(OfflineKeyManager::kDatabaseFileName);
}

// Writes a file at the given version, keyed with the key text, and runs the extra statements (rows) on it.
void writeOldFile(const QString &folder, const QString &key, int version, const std::vector<QString> &rows = {})
{
    // SQLite creates a missing file but not a missing folder.
    QDir().mkpath(folder);
    SqlConnection db;
    db.open(dbFile(folder));
    // The key has to be set before the first statement. Without it the CREATE TABLE statements
    // would make an ordinary unencrypted file.
    db.key(key.toUtf8());
    for (const char *sql : kVersion1)
        db.exec(QString::fromUtf8(sql));
    // Replays the additions one version at a time, starting at 2 because kVersion1 is the base.
    // For version 4 this runs the lists of 2, 3 and 4; for version 1 the loop does not run at all.
    for (int v = 2; v <= version; ++v) {
        for (const char *sql : changesOfVersion(v))
            db.exec(QString::fromUtf8(sql));
    }
    // These run after the tables of the chosen version exist, so they may insert rows, but also
    // alter or drop what was just created.
    for (const QString &sql : rows)
        db.exec(sql);
    db.exec(QStringLiteral("PRAGMA user_version = %1").arg(version));
}

// Reads a file over a bare connection, without OfflineDb, so looking at the file does not upgrade
// it. The connection ends with the call, so read has to return its findings by value.
template<typename F> auto withFile(const QString &folder, const QString &key, F read)
{
    SqlConnection db;
    db.open(dbFile(folder));
    db.key(key.toUtf8());
    return read(db);
}

// A file that cannot be opened gives an empty array instead of a failure.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Adds to the fixture what the upgrade tests share: the current key text, an open for a folder
// other than the fixture's, and the schema that upgraded files are measured against.
class OfflineDbOpen : public OfflineDbFixture {
protected:
    // Looks the key up on each call, so after a test has replaced the store entry this returns the
    // replacement. Tests that need the original text keep a copy beforehand. An absent entry gives
    // an empty string.
    QString key() const { return const_cast<OfflineDbOpen *>(this)->keyStore().values().value(kKeyName); }

    // A store of its own with the fixture's key, and a folder of its own for an old file.
    DbResult<std::unique_ptr<OfflineDb>> openOldFile(const QString &folder)
    {
        // The result owns the database, so the file stays open until the caller resets the pointer
        // or lets the result go.
        return run(OfflineDb::openIn(&secureStore(), folder));
    }
    // The yardstick for upgrades: the schema of the fixture's own file, which was created new
    // instead of being upgraded. It is read over a second connection while the fixture still has
    // the file open.
    Schema freshSchema()
    {
        return withFile(AppPaths::documents(), key(), [](SqlConnection &db) { return schemaOf(db); });
    }
};
} // namespace

// The open under test is the fixture's own, done before the body starts; the body only inspects
// what it left behind.
TEST_F(OfflineDbOpen, FirstOpenMakesKeyFileAndSchema)
{
    // 32 key bytes in base64 are ten full groups of three bytes, 40 characters, plus two bytes
    // that give three characters and one "=": 44 in all.
    EXPECT_EQ(key().size(), 44);
    EXPECT_TRUE(key().endsWith(u'='));
    EXPECT_EQ(db().keyText(), key());
    // Exactly one write: the key is made and stored once during the first open.
    EXPECT_EQ(keyStore().writeCount(), 1);
    EXPECT_EQ(query(QStringLiteral("PRAGMA user_version"))[0]["user_version"], 12);

    // Rowid order in sqlite_master is the order of creation here. The name filter leaves out
    // SQLite's own tables, such as sqlite_sequence, which appears because of the AUTOINCREMENT
    // columns.
    const auto tables = query(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT "
                                             "LIKE 'sqlite_%' ORDER BY rowid"));
    std::vector<std::string> names;
    for (const auto &t : tables)
        names.push_back(t["name"].get<std::string>());
    EXPECT_EQ(names, std::vector<std::string>(std::begin(kTables), std::end(kTables)));
    // The idx prefix keeps out the automatic indexes of PRIMARY KEY and UNIQUE constraints, which
    // are named sqlite_autoindex_ and so on.
    const auto indexes = query(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index' AND name LIKE "
                                              "'idx%' ORDER BY rowid"));
    std::vector<std::string> indexNames;
    for (const auto &i : indexes)
        indexNames.push_back(i["name"].get<std::string>());
    // The extra parentheses keep the macro from taking the commas of the list as separators
    // between its own arguments.
    EXPECT_EQ(indexNames, (std::vector<std::string>{"idx_oq_step", "idx_lb_step", "idx_lr_block", "idx_lr_step",
                                                    "idx_lh_q", "idx_oq_filter"}));

    // The file format: SQLCipher 3.4.1's defaults, which a later SQLCipher opens only in compatibility mode.
    EXPECT_EQ(JsonRead::text(query(QStringLiteral("PRAGMA cipher_version"))[0].front()), QStringLiteral("3.4.1"));
    // Iteration count and page size have to match for a file to decrypt. The helpers above set
    // nothing but the key and so depend on these defaults; a change to either value would make
    // existing files unreadable to them.
    EXPECT_EQ(JsonRead::text(query(QStringLiteral("PRAGMA kdf_iter"))[0].front()), QStringLiteral("64000"));
    EXPECT_EQ(JsonRead::text(query(QStringLiteral("PRAGMA cipher_page_size"))[0].front()), QStringLiteral("1024"));

    const QFile::Permissions permissions = QFile::permissions(db().databasePath());
    // testFlags asks for both owner bits, while the plain & in the next check is non-zero as soon
    // as one group or other bit is set. Mode 0600 passes both; 0640 fails the second because of
    // the group's read bit.
    EXPECT_TRUE(permissions.testFlags(QFile::ReadOwner | QFile::WriteOwner));
    EXPECT_FALSE(permissions & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther));
}

TEST_F(OfflineDbOpen, SecondOpenReusesTheKeyAndKeepsTheRows)
{
    insertBank(QStringLiteral("step1"), 1);
    closeDb();
    auto again = openAgain();
    ASSERT_TRUE(again.ok()) << again.errorMessage().toStdString();
    // Still the one write from the first open. A second write would mean that the key was
    // replaced, and the existing file could not be read with the new one.
    EXPECT_EQ(keyStore().writeCount(), 1);
    EXPECT_EQ((*again)->keyText(), key());
    const auto rows = value((*again)->rawQuery(QStringLiteral("SELECT step_key FROM offline_banks")));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["step_key"], "step1");
}

// Every older version ends with the schema of a new file.
TEST_F(OfflineDbOpen, OldVersionsUpgradeToTheNewSchema)
{
    // Taken before the loop, so each old version is compared with the same set.
    const Schema fresh = freshSchema();
    // A file at version 1 has every later step ahead of it, one at 11 only the step to 12. Each
    // version gets a folder of its own, so no round meets the file of an earlier one.
    for (int version : {1, 2, 4, 5, 7, 8, 9, 10, 11}) {
        const QString folder = TestEnvironment::root() + QStringLiteral("/v") + QString::number(version);
        writeOldFile(folder, key(), version);
        auto opened = openOldFile(folder);
        ASSERT_TRUE(opened.ok()) << version << ": " << opened.errorMessage().toStdString();
        // Closes the upgraded database before the bare connection reads it, so the comparison sees
        // what reached the file and not the state of an open connection.
        opened.value().reset();
        const auto [schema, userVersion] = withFile(folder, key(), [](SqlConnection &db) {
            return std::make_pair(schemaOf(db), db.scalar(QStringLiteral("PRAGMA user_version")));
        });
        // A differing schema is reported and the loop goes on to the next version, whereas a
        // failed open above ends the test.
        EXPECT_EQ(schema, fresh) << "from version " << version;
        EXPECT_EQ(userVersion, 12) << version;
    }
}

// A file whose columns were already added (say, by an interrupted older build) still opens.
TEST_F(OfflineDbOpen, UpgradeSkipsColumnsTheFileAlreadyHas)
{
    const QString folder = TestEnvironment::root() + QStringLiteral("/early");
    // The file says version 1 but already has sub_ids from version 4 and color from version 8.
    // SQLite rejects ADD COLUMN for a name that exists, so the upgrade gets through only if it
    // looks at the columns first.
    writeOldFile(folder, key(), 1,
                 {QStringLiteral("ALTER TABLE offline_questions ADD COLUMN sub_ids TEXT"),
                  QStringLiteral("ALTER TABLE local_highlights ADD COLUMN color TEXT NOT NULL DEFAULT 'yellow'")});
    auto opened = openOldFile(folder);
    ASSERT_TRUE(opened.ok()) << opened.errorMessage().toStdString();
}

// A block whose server_id is known takes that id as its local_id, and its answers and queued
// operations have to follow, or they would point to a block that is no longer there. The rows
// cover the simple case, a collision with an existing block, and ids that must not be touched.
TEST_F(OfflineDbOpen, VersionFiveRekeysBlocksTheServiceKnows)
{
    const QString folder = TestEnvironment::root() + QStringLiteral("/v4");
    // Version 4 is the last one before the rekeying, so the open still has that step to do,
    // followed by all later ones.
    writeOldFile(
        folder, key(), 4,
        {
            // L1 -> S1 (no row S1); L2 -> S2 where S2 exists; a_b -> S3; untouched: equal, NULL and empty server ids.
            QStringLiteral("INSERT INTO local_blocks (local_id, server_id, step_key, user_id, created_at) VALUES "
                           "('L1', 'S1', 'k', '', 't'), ('L2', 'S2', 'k', '', 't'), ('S2', 'S2', 'k', '', 'keep'), "
                           "('a_b', 'S3', 'k', '', 't'), ('E', 'E', 'k', '', 't'), ('N', NULL, 'k', '', 't'), "
                           "('Z', '', 'k', '', 't')"),
            QStringLiteral("INSERT INTO local_responses (block_local_id, question_id, step_key, selected_answer) "
                           "VALUES ('L1', 1, 'k', 'l1'), ('L2', 1, 'k', 'local'), ('S2', 1, 'k', 'server'), "
                           "('S2', 2, 'k', 'server only'), ('L2', 3, 'k', 'local only')"),
            QStringLiteral("INSERT INTO sync_queue (op_type, payload, created_at) VALUES "
                           "('block_answer', '{\"_local_block_id\":\"L1\",\"question_id\":1,"
                           "\"_op_uuid\":\"u1\"}', 't'), "
                           "('block_answer', '{\"_local_block_id\":\"L1x\",\"question_id\":1}', 't'), "
                           "('block_answer', '{\"_local_block_id\":\"axb\",\"question_id\":1}', 't'), "
                           "('block_answer', '{\"_local_block_id\":\"a_b\",\"question_id\":1}', 't')"),
        });
    auto opened = openOldFile(folder);
    ASSERT_TRUE(opened.ok()) << opened.errorMessage().toStdString();
    OfflineDb &old = **opened;

    const auto blocks = value(old.rawQuery(
        QStringLiteral("SELECT local_id, server_id, sync_status, created_at FROM local_blocks ORDER BY local_id")));
    std::vector<std::string> seen;
    // server_id can be NULL, on which get<std::string>() would throw, so it goes through idText.
    // NULL and the empty string then look alike, which is why N and Z both show nothing between
    // the slashes.
    for (const auto &b : blocks)
        seen.push_back(b["local_id"].get<std::string>() + '/' +
                       JsonRead::idText(b["server_id"], JsonRead::kNumbersAsJson).toStdString() + '/' +
                       b["sync_status"].get<std::string>() + '/' + b["created_at"].get<std::string>());
    // Seven blocks become six. L1 and a_b turn into S1 and S3 and are marked synced. L2 disappears
    // because S2 already exists, and S2 keeps its own created_at "keep" and its pending status. E,
    // N and Z stay as they were.
    EXPECT_EQ(seen, (std::vector<std::string>{"E/E/pending/t", "N//pending/t", "S1/S1/synced/t", "S2/S2/pending/keep",
                                              "S3/S3/synced/t", "Z//pending/t"}));

    const auto answers = value(old.rawQuery(QStringLiteral(
        "SELECT block_local_id, question_id, selected_answer FROM local_responses ORDER BY block_local_id, "
        "question_id")));
    std::vector<std::string> got;
    for (const auto &a : answers)
        got.push_back(a["block_local_id"].get<std::string>() + '/' + a["question_id"].dump() + '/' +
                      a["selected_answer"].get<std::string>());
    // A block can hold one answer per question, so merging L2 into S2 has to choose for question
    // 1: the answer of L2, "local", wins over "server". Question 2 existed only under S2 and
    // stays; question 3 moves over from L2. Five rows become four.
    EXPECT_EQ(got, (std::vector<std::string>{"S1/1/l1", "S2/1/local", "S2/2/server only", "S2/3/local only"}));

    const auto ops = value(old.rawQuery(QStringLiteral("SELECT payload FROM sync_queue ORDER BY id")));
    // Operations are rewritten in place: none is dropped or added, and ordering by id keeps the
    // order in which they were inserted.
    ASSERT_EQ(ops.size(), 4u);
    // Compared as exact text, so the other fields of the payload and their order have to survive
    // the change of the id.
    EXPECT_EQ(ops[0]["payload"], R"({"_local_block_id":"S1","question_id":1,"_op_uuid":"u1"})");
    // L1 is a prefix of L1x, so this row would change if the id were matched without its closing
    // quote.
    EXPECT_EQ(ops[1]["payload"], R"({"_local_block_id":"L1x","question_id":1})");
    // In a LIKE pattern the underscore of a_b stands for any character and would match axb too.
    // This row therefore has to stay, while the next one, with the real a_b, becomes S3.
    EXPECT_EQ(ops[2]["payload"], R"({"_local_block_id":"axb","question_id":1})");
    EXPECT_EQ(ops[3]["payload"], R"({"_local_block_id":"S3","question_id":1})");
}

// A file from a newer build opens as it is: no step runs (the missing table stays missing).
TEST_F(OfflineDbOpen, NewerVersionRunsNoStep)
{
    // The dropped table serves as a marker: if the open ran a step that creates recent_lectures,
    // the table would be back. Version 13 is one above the 12 that the open itself writes.
    exec(QStringLiteral("DROP TABLE recent_lectures"));
    exec(QStringLiteral("PRAGMA user_version = 13"));
    closeDb();
    auto again = openAgain();
    ASSERT_TRUE(again.ok()) << again.errorMessage().toStdString();
    EXPECT_TRUE(
        value((*again)->rawQuery(QStringLiteral("SELECT name FROM sqlite_master WHERE name = 'recent_lectures'")))
            .empty());
    // Only the number changes: after the open the file is marked 12, although no step has run on
    // it.
    EXPECT_EQ(value((*again)->rawQuery(QStringLiteral("PRAGMA user_version")))[0]["user_version"], 12);
}

// A failing upgrade statement leaves the file at its old version with its old content.
TEST_F(OfflineDbOpen, FailedUpgradeRollsBackWhole)
{
    // Version 6 puts the step to 7, which creates local_reflections, ahead of the failing step to
    // 9. There is thus finished work that has to be undone.
    const QString folder = TestEnvironment::root() + QStringLiteral("/broken");
    // offline_banks as a view: the step that adds owner_email fails after the steps before it have run.
    writeOldFile(folder, key(), 6,
                 {QStringLiteral("DROP TABLE offline_banks"),
                  QStringLiteral("CREATE VIEW offline_banks AS SELECT 'k' AS step_key")});
    auto opened = openOldFile(folder);
    EXPECT_FALSE(opened.ok());
    // The failed open gives no database to query, so the file is read over a bare connection.
    withFile(folder, key(), [](SqlConnection &db) {
        EXPECT_EQ(db.scalar(QStringLiteral("PRAGMA user_version")), 6);
        // Had each step been committed by itself, local_reflections would exist and the version
        // would be past 6. Its absence shows that the steps succeed or fail together.
        EXPECT_TRUE(
            db.query(QStringLiteral("SELECT name FROM sqlite_master WHERE name = 'local_reflections'")).empty());
        return 0;
    });
}

// Nothing may replace the key of an existing file or write anything when the store does not give the key.
TEST_F(OfflineDbOpen, OpenFailsWithoutWritingWhenTheKeyIsNotGiven)
{
    insertBank(QStringLiteral("step1"), 1);
    closeDb();
    const QString path = dbFile(AppPaths::documents());
    // The snapshot is taken after closeDb, so writes still pending at the close are in it and
    // cannot pass for a change made by the failing opens.
    const QByteArray before = fileBytes(path);
    const QString storedKey = key();

    struct Case {
        const char *name;
        // Puts the store into the state of the case; it runs after the reset at the top of the
        // loop and before the open.
        std::function<void(FakeSecureStore &)> arrange;
    };
    const Case cases[] = {
        {"not found beside the file", [](FakeSecureStore &s) { s.values().remove(kKeyName); }},
        {"locked keyring", [](FakeSecureStore &s) { s.setLocked(true); }},
        {"read error", [](FakeSecureStore &s) { s.failEveryRead(SecureStoreError::Kind::Unavailable); }},
        {"another valid key", [](FakeSecureStore &s) { s.values()[kKeyName] = OfflineKeyManager::makeKeyText(); }},
        {"text that is no key", [](FakeSecureStore &s) { s.values()[kKeyName] = QStringLiteral("not a key"); }},
    };
    for (const Case &c : cases) {
        // Undoes whatever the previous case did to the store. Without this the locked keyring, for
        // example, would also be the reason for every failure after it.
        keyStore().values()[kKeyName] = storedKey;
        keyStore().setLocked(false);
        keyStore().failEveryRead(std::nullopt);
        c.arrange(keyStore());
        // Both values are taken after arrange, since arranging changes the store itself. In the
        // first case the key is already gone here, so the later comparison shows that no new one
        // was put in its place.
        const int writes = keyStore().writeCount();
        const auto keyBefore = keyStore().values().value(kKeyName);

        auto opened = openAgain();
        EXPECT_FALSE(opened.ok()) << c.name;
        EXPECT_FALSE(opened.errorMessage().isEmpty()) << c.name;
        EXPECT_EQ(keyStore().writeCount(), writes) << c.name;
        EXPECT_EQ(keyStore().values().value(kKeyName), keyBefore) << c.name;
        // Comparing all bytes catches even a write that changes only a header field or the version
        // number.
        EXPECT_EQ(fileBytes(path), before) << c.name;
    }
}

TEST_F(OfflineDbOpen, WrongKeyFailsAtOpen)
{
    closeDb();
    // A freshly made key has the right form, so the open cannot turn it down as malformed; it has
    // to find out from the file that the key does not fit.
    keyStore().values()[kKeyName] = OfflineKeyManager::makeKeyText();
    auto opened = openAgain();
    ASSERT_FALSE(opened.ok());
    // The message has to name the key as the problem; the exact wording is checked in the next
    // test.
    EXPECT_TRUE(opened.errorMessage().contains(QStringLiteral("key"))) << opened.errorMessage().toStdString();
}

// What the open says about a file it cannot read: a file cut short or not ours is damaged, and says what was found;
// a whole file that the stored key does not decrypt is a key problem. None of them changes the key or the file.
TEST_F(OfflineDbOpen, DamagedFilesAndAWrongKeyEachGetTheirOwnText)
{
    // Forty names of 200 characters come to 8000 bytes, enough to spread the file over several
    // 1024-byte pages, as the size checks below require.
    for (int i = 0; i < 40; ++i)
        insertBank(QStringLiteral("step") + QString::number(i), i, QString(200, u'x'));
    closeDb();
    const QString path = dbFile(AppPaths::documents());
    // Read after the close, when SQLite has moved the contents of a write-ahead log into the main
    // file. Copied earlier, the bytes might not be a complete database.
    const QByteArray whole = fileBytes(path);
    ASSERT_GE(whole.size(), 4 * 1024);
    ASSERT_EQ(whole.size() % 1024, 0);
    const QString storedKey = key();

    // 10000 bytes are nine pages of 1024 and 784 bytes more, so the length alone shows that this
    // is no whole database.
    QByteArray random(10000, Qt::Uninitialized);
    for (char &byte : random)
        byte = char(QRandomGenerator::global()->bounded(256));
    // The plain file is made in a folder of its own and serves only as a source of bytes; the loop
    // below writes them over the fixture's file.
    const QString plainFolder = TestEnvironment::root() + QStringLiteral("/plain");
    QDir().mkpath(plainFolder);
    {
        SqlConnection plain; // no key: an ordinary SQLite file
        plain.open(dbFile(plainFolder));
        plain.exec(QStringLiteral("CREATE TABLE t (x INTEGER)"));
        plain.exec(QStringLiteral("INSERT INTO t VALUES (1)"));
    }
    const QByteArray plainFile = fileBytes(dbFile(plainFolder));
    // The length is given because the 16-byte header ends in a zero byte, at which a plain C
    // string would stop.
    ASSERT_TRUE(plainFile.startsWith(QByteArray("SQLite format 3\0", 16)));

    // The lengths fall on different sides of the limits: 7 is below the 16-byte header, 512 has a
    // header but not a full page, and 10000 is no multiple of 1024. The messages are compared
    // whole, so their wording and numbers are part of what is fixed here.
    const struct {
        const char *name;
        QByteArray content;
        bool otherKey;
        QString text;
    } cases[] = {
        {"cut to a few bytes", whole.left(7), false,
         QStringLiteral("the database file is damaged: it holds only 7 bytes, less than its 16-byte header")},
        {"cut to half a page", whole.left(512), false,
         QStringLiteral("the database file is damaged: it holds only 512 bytes, less than one 1024-byte page")},
        {"random bytes", random, false,
         QStringLiteral("the database file is damaged: its 10000 bytes are not a whole number of 1024-byte pages")},
        {"plain SQLite file", plainFile, false,
         QStringLiteral("the database file is damaged: it is a plain SQLite file, not an encrypted database")},
        {"wrong key", whole, true,
         QStringLiteral("the key does not open the database file: the file is whole, but its pages do not decrypt "
                        "with the stored key")},
    };
    for (const auto &c : cases) {
        // Side files left from an earlier round belong to other content; SQLite could apply such a
        // log to the bytes written next.
        QFile::remove(path + QStringLiteral("-wal"));
        QFile::remove(path + QStringLiteral("-shm"));
        {
            // The inner block closes the file, and so flushes it, before the open reads it.
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(c.content);
        }
        // Only the wrong-key case gets another key. The damaged files are opened with the right
        // one, so that the damage is the only thing to report.
        const QString keyText = c.otherKey ? OfflineKeyManager::makeKeyText() : storedKey;
        keyStore().values()[kKeyName] = keyText;
        const int writes = keyStore().writeCount();

        auto opened = openAgain();
        ASSERT_FALSE(opened.ok()) << c.name;
        EXPECT_EQ(opened.errorMessage().toStdString(), c.text.toStdString()) << c.name;
        EXPECT_EQ(fileBytes(path), c.content) << c.name;
        EXPECT_EQ(keyStore().values().value(kKeyName), keyText) << c.name;
        EXPECT_EQ(keyStore().writeCount(), writes) << c.name;
    }
}

// Another connection on the file (another process, say) holding a write transaction makes a write wait for it
// instead of failing with "database is locked".
TEST_F(OfflineDbOpen, AWriteWaitsWhileAnotherConnectionHoldsTheLock)
{
    SqlConnection other;
    other.open(db().databasePath());
    other.key(key().toUtf8());
    // IMMEDIATE takes the write lock at once, so the lock is already held when the other write
    // starts.
    other.exec(QStringLiteral("BEGIN IMMEDIATE"));
    other.exec(
        QStringLiteral("INSERT INTO offline_banks (step_key, step_int, bank_name) VALUES ('other', 1, 'Other')"));

    bool committed = false;
    // The timer fires in this thread's event loop, so the COMMIT can come only while run waits
    // with that loop turning. The waiting write must therefore not block this thread, or the lock
    // would not be released in time.
    QTimer::singleShot(std::chrono::milliseconds(300), [&] {
        other.exec(QStringLiteral("COMMIT"));
        committed = true;
    });
    const auto written = run(db().job<int>(
        [](SqlConnection &c) {
            return c.execute(
                QStringLiteral("INSERT INTO offline_banks (step_key, step_int, bank_name) VALUES (?, ?, ?)"),
                {QStringLiteral("mine"), 2, QStringLiteral("Mine")});
        },
        "test"));
    ASSERT_TRUE(written.ok()) << written.errorMessage().toStdString();
    // Still false here would mean that the write returned before the COMMIT, and so never met the
    // lock.
    EXPECT_TRUE(committed) << "the write went through only once the other transaction had ended";
    const auto rows = query(QStringLiteral("SELECT step_key FROM offline_banks ORDER BY step_key"));
    // Both rows are there, so the waiting write neither replaced the other transaction's row nor
    // got lost.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]["step_key"], "mine");
    EXPECT_EQ(rows[1]["step_key"], "other");
}

// Another program with only the key text reads the file: the format is plain SQLCipher with the text as passphrase.
TEST_F(OfflineDbOpen, SqlcipherCommandLineReadsTheFile)
{
    insertBank(QStringLiteral("step_1"), 7, QStringLiteral("Independent"));
    const QByteArray head = fileBytes(db().databasePath()).left(16);
    // The size is checked first because an empty read would also differ from the plain header and
    // pass the next check for the wrong reason.
    EXPECT_EQ(head.size(), 16);
    EXPECT_NE(head, QByteArray("SQLite format 3\0", 16));

    QProcess sqlcipher;
    sqlcipher.start(QStringLiteral("sqlcipher"), {db().databasePath()});
    // The sqlcipher program has to be on the PATH; where it is missing, this test fails instead of
    // being skipped.
    ASSERT_TRUE(sqlcipher.waitForStarted());
    // The key text itself is the passphrase, not the 32 bytes it encodes. It can stand between
    // single quotes as it is, because base64 text contains no quote.
    sqlcipher.write("PRAGMA key = '" + key().toUtf8() + "';\nSELECT bank_name, step_int FROM offline_banks;\n");
    // The end of input makes the shell quit; otherwise it would wait for more statements and
    // waitForFinished would run into its timeout.
    sqlcipher.closeWriteChannel();
    ASSERT_TRUE(sqlcipher.waitForFinished());
    EXPECT_EQ(QString::fromUtf8(sqlcipher.readAllStandardOutput()).trimmed(), QStringLiteral("Independent|7"))
        << sqlcipher.readAllStandardError().toStdString();
}

TEST(OfflineDbInstance, OverlappingOpensShareOneDatabase)
{
    // The platform services take ownership in the next statement. The raw pointer is kept only to
    // read the write count later, while the store is still installed.
    auto *store = new FakeSecureStore;
    PlatformServices::instance().setSecureStore(std::unique_ptr<SecureStoreBackend>(store));
    EXPECT_EQ(OfflineDb::instance(), nullptr);
    // With no database open the answer is a successful false, not an error, and asking must not
    // open one.
    auto none = ::waitFor(OfflineDb::hasQuestionsForStepIntIfOpen(1));
    ASSERT_TRUE(none && none->ok());
    EXPECT_FALSE(none->value());

    std::optional<DbResult<OfflineDb *>> first;
    std::optional<DbResult<OfflineDb *>> second;
    // The target is passed as a parameter, which is kept in the coroutine's own frame and stays
    // valid across the co_await.
    auto one = [](std::optional<DbResult<OfflineDb *>> *out) -> QCoro::Task<> { *out = co_await OfflineDb::open(); };
    // A QCoro task runs at once up to its first suspension, so the second open starts while the
    // first is still under way.
    auto a = one(&first);
    auto b = one(&second);
    ASSERT_TRUE(waitUntil([&] { return first && second; }));
    ASSERT_TRUE(first->ok()) << first->errorMessage().toStdString();
    ASSERT_TRUE(second->ok());
    EXPECT_EQ(first->value(), second->value());
    EXPECT_EQ(OfflineDb::instance(), first->value());
    // Two separate opens would each have found no key and stored one of their own; a single write
    // shows that the second joined the first.
    EXPECT_EQ(store->writeCount(), 1);
    // The instance outlives the test, so it is cleared here for later tests that expect to start
    // without one.
    OfflineDb::resetInstanceForTesting();
}
