// The results database on a real SQLite file and on a real PostgreSQL server
// started for the test.
#include "database.h"
#include "history.h"
#include "pg_cluster.h"
#include "recorder.h"
#include "schema.h"
#include "target.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <gtest/gtest.h>

#include <atomic>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <thread>

using namespace ortav::results;
using ortav::results::test::PgCluster;

namespace {

class TempDir {
public:
    TempDir() {
        char pattern[] = "/tmp/ortav_results_db_XXXXXX";
        path_ = mkdtemp(pattern);
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    std::string file(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// One server for the whole test program, started by the first test that needs
// it and stopped when the program's tests are done.
PgCluster *g_server = nullptr;
PgCluster &server() {
    if (g_server == nullptr) {
        g_server = new PgCluster;
        std::string error;
        if (!g_server->start(&error))
            ADD_FAILURE() << "PostgreSQL cluster: " << error;
    }
    return *g_server;
}
struct ServerEnvironment : ::testing::Environment {
    void TearDown() override {
        delete g_server;
        g_server = nullptr;
    }
};
[[maybe_unused]] ::testing::Environment *const g_environment =
    ::testing::AddGlobalTestEnvironment(new ServerEnvironment);

int g_databases = 0;

// A fresh database of the dialect: an SQLite file, or a new database on the server.
Target freshTarget(Dialect d, const TempDir &dir) {
    if (d == Dialect::SQLite) {
        Target t;
        t.path = dir.file("results" + std::to_string(++g_databases) + ".sqlite");
        return t;
    }
    const std::string name = "t" + std::to_string(getpid()) + "_" + std::to_string(++g_databases);
    std::string error;
    EXPECT_TRUE(server().createDatabase(name, &error)) << error;
    return server().target(name);
}

std::string image(double scale) {
    // 344 bytes: signature, reserved, R[2][18] (nominal times scale), r0, iGain, iOffset.
    unsigned char b[344] = {0x28, 0x65, 0x76, 0x00};
    auto put = [&](int offset, double v) {
        std::uint64_t bits;
        std::memcpy(&bits, &v, 8);
        for (int i = 0; i < 8; ++i)
            b[offset + i] = static_cast<unsigned char>(bits >> (8 * i));
    };
    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < 18; ++k)
            put(8 + (c * 18 + k) * 8, nominalResistor(k + 1) * (c == 0 ? scale : 1.0));
    put(312, 409400.0);
    put(320, 409400.0);
    static const char digits[] = "0123456789ABCDEF";
    std::string hex;
    for (unsigned char x : b) {
        hex += digits[x >> 4];
        hex += digits[x & 15];
    }
    return hex;
}

RunRecord header(const char *kind = kVerification) {
    RunRecord r;
    r.kind = kind;
    r.started = 1796000000;
    r.programVersion = "1.3.0";
    r.mathIntegrity = "ortav_math 1.3.0, CRC32 0A1B2C3D: file intact";
    r.station = "station-3";
    r.operatorName = "Иванов";
    r.simulated = true;
    r.bench = "default";
    r.carrierResource = "VXI0::8::INSTR";
    r.carrierManufacturer = "0xC5B";
    r.carrierModel = "0x10D";
    r.carrierSerial = "SN-0042";
    r.position = 2;
    r.hardwareVersion = 2;
    r.moduleIdentification = "ORTAV type 15";
    r.asset = "ИНВ-117";
    r.coeffImage = image(1.0);
    r.multimeterKind = "hpe1412";
    r.multimeterResource = "VXI0::24::INSTR";
    r.ambientTemperature = 23.5;
    r.pointsExpected = 94;
    r.decisionRule = "guarded";
    return r;
}

PointRecord point(int i) {
    // Numbers that only survive the trip bit for bit.
    const double set = 100.1 + i * 0.7;
    const double measured = set + 0.0123456789012345 * (i % 3 - 1);
    PointRecord p;
    p.time = 1796000000 + i;
    p.chan = p.mode = 1 + i % 2;
    p.set = set;
    p.measured = measured;
    p.deviation = measured - set;
    p.permitted = 0.1 + 1e-17 * i;
    p.failed = i % 5 == 4;
    // Unknown, known, zero (an infinite TUR) and too coarse for its norm.
    p.uncertaintyKnown = i % 4 != 0;
    p.expanded = i % 4 == 1 ? 0.00123456789012345 * i : i % 4 == 2 ? 0.0 : 0.05;
    p.tur = p.uncertaintyKnown ? p.permitted / p.expanded : 0.0;
    p.turLow = p.uncertaintyKnown && p.tur < 4;
    static const char *guarded[] = {"pass", "fail", "conditional"};
    p.guarded = guarded[i % 3];
    return p;
}

class ResultsDb : public ::testing::TestWithParam<Dialect> {
protected:
    TempDir dir;
};

std::string dialectName(const ::testing::TestParamInfo<Dialect> &i) {
    return i.param == Dialect::SQLite ? "SQLite" : "PostgreSQL";
}

} // namespace

TEST(ResultsDbTarget, ReadsFilesAndServers) {
    struct Case {
        const char *text;
        bool ok;
        Dialect dialect;
        const char *user, *host, *database;
        int port;
    } cases[] = {
        {"/var/lib/ortav/results.sqlite", true, Dialect::SQLite, "", "", "", 0},
        {"results.sqlite", true, Dialect::SQLite, "", "", "", 0},
        {"postgresql://lab@db.example/ortav", true, Dialect::PostgreSQL, "lab", "db.example",
         "ortav", 0},
        {"postgres://lab:secret@10.0.0.5:5433/ortav", true, Dialect::PostgreSQL, "lab", "10.0.0.5",
         "ortav", 5433},
        {"postgresql://lab@/ortav?host=/run/postgresql&port=5439", true, Dialect::PostgreSQL, "lab",
         "/run/postgresql", "ortav", 5439},
        {"postgresql://lab@%2Ftmp%2Fpg/ortav", true, Dialect::PostgreSQL, "lab", "/tmp/pg", "ortav",
         0},
        {"postgresql://lab@host", false, Dialect::PostgreSQL, "", "", "", 0},
        {"postgresql://lab@host:99999/x", false, Dialect::PostgreSQL, "", "", "", 0},
        {"postgresql://lab@host/x?sslmode=require", false, Dialect::PostgreSQL, "", "", "", 0},
        {"mysql://lab@host/x", false, Dialect::SQLite, "", "", "", 0},
        {"", false, Dialect::SQLite, "", "", "", 0},
    };
    for (const Case &c : cases) {
        Target t;
        std::string error;
        ASSERT_EQ(parseTarget(c.text, t, &error), c.ok) << c.text << ": " << error;
        if (!c.ok) {
            EXPECT_FALSE(error.empty()) << c.text;
            continue;
        }
        EXPECT_EQ(t.dialect, c.dialect) << c.text;
        if (c.dialect == Dialect::SQLite) {
            EXPECT_EQ(t.path, c.text);
            continue;
        }
        EXPECT_EQ(t.user, c.user) << c.text;
        EXPECT_EQ(t.host, c.host) << c.text;
        EXPECT_EQ(t.database, c.database) << c.text;
        EXPECT_EQ(t.port, c.port) << c.text;
    }
    Target t;
    ASSERT_TRUE(parseTarget("postgres://lab:secret@10.0.0.5:5433/ortav", t, nullptr));
    EXPECT_EQ(describe(t), "postgresql://lab@10.0.0.5:5433/ortav"); // never the password
}

TEST_P(ResultsDb, RunComesBackPointForPoint) {
    // The user's locale writes numbers with a decimal comma; the database never sees it.
    std::setlocale(LC_ALL, "");
    Database db;
    std::string error;
    ASSERT_TRUE(db.open(freshTarget(GetParam(), dir), &error)) << error;
    RunRecord run = header();
    run.runId = Recorder::makeRunId();
    run.finished = run.started + 95;
    run.verdict = "failed";
    run.error = "";
    for (int i = 0; i < 94; ++i)
        run.points.push_back(point(i));
    run.calibration.push_back({2, "resistor", 7, 1200.0123456789012, true});
    ASSERT_TRUE(db.insertRun(run, &error)) << error;
    bool there = false;
    ASSERT_TRUE(db.insertRun(run, &error, &there)) << error;
    EXPECT_TRUE(there);

    std::optional<RunRecord> back = db.run(run.runId);
    ASSERT_TRUE(back) << db.lastError();
    EXPECT_EQ(back->kind, "verification");
    EXPECT_EQ(back->started, run.started);
    EXPECT_EQ(back->finished, run.finished);
    EXPECT_EQ(back->operatorName, "Иванов");
    EXPECT_EQ(back->asset, "ИНВ-117");
    EXPECT_EQ(back->carrierSerial, "SN-0042");
    EXPECT_EQ(back->mathIntegrity, run.mathIntegrity);
    EXPECT_EQ(back->coeffImage, run.coeffImage);
    EXPECT_EQ(back->ambientTemperature, 23.5);
    EXPECT_TRUE(back->simulated);
    EXPECT_EQ(back->verdict, "failed");
    ASSERT_EQ(back->points.size(), run.points.size());
    for (std::size_t i = 0; i < run.points.size(); ++i) {
        const PointRecord &a = run.points[i], &b = back->points[i];
        EXPECT_EQ(b.time, a.time) << i;
        EXPECT_EQ(b.chan, a.chan) << i;
        EXPECT_EQ(b.mode, a.mode) << i;
        EXPECT_EQ(b.set, a.set) << i;
        EXPECT_EQ(b.measured, a.measured) << i;
        EXPECT_EQ(b.deviation, a.deviation) << i;
        EXPECT_EQ(b.permitted, a.permitted) << i;
        EXPECT_EQ(b.failed, a.failed) << i;
        EXPECT_EQ(b.uncertaintyKnown, a.uncertaintyKnown) << i;
        if (a.uncertaintyKnown) {
            EXPECT_EQ(b.expanded, a.expanded) << i;
            EXPECT_EQ(b.tur, a.tur) << i;
            EXPECT_EQ(b.turLow, a.turLow) << i;
        }
        EXPECT_EQ(b.guarded, a.guarded) << i;
    }
    EXPECT_EQ(back->decisionRule, "guarded");
    ASSERT_EQ(back->calibration.size(), 1u);
    EXPECT_EQ(back->calibration[0].value, 1200.0123456789012);
    EXPECT_TRUE(back->calibration[0].beyondTolerance);
    // Both times, UTC and the station's local time.
    QSqlQuery q(db.sql());
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT started_utc, started_local FROM runs")) && q.next());
    EXPECT_EQ(q.value(0).toString().toStdString(), utcText(run.started));
    EXPECT_EQ(q.value(1).toString().toStdString(), localText(run.started));
}

TEST_P(ResultsDb, OlderSchemaIsMigratedAndNewerRefused) {
    for (int from = 1; from < kSchemaVersion; ++from) {
        SCOPED_TRACE("from version " + std::to_string(from));
        const Target target = freshTarget(GetParam(), dir);
        {
            // A database as that version left it, with a judged point in it.
            std::string error;
            QSqlDatabase db = QSqlDatabase::addDatabase(
                GetParam() == Dialect::SQLite ? QStringLiteral("QSQLITE") : QStringLiteral("QPSQL"),
                QStringLiteral("old"));
            if (GetParam() == Dialect::SQLite) {
                db.setDatabaseName(QString::fromStdString(target.path));
            } else {
                db.setHostName(QString::fromStdString(target.host));
                db.setUserName(QString::fromStdString(target.user));
                db.setDatabaseName(QString::fromStdString(target.database));
            }
            ASSERT_TRUE(db.open()) << db.lastError().text().toStdString();
            ASSERT_TRUE(createSchema(db, GetParam(), from, &error)) << error;
            QSqlQuery q(db);
            ASSERT_TRUE(q.exec(QStringLiteral(
                "INSERT INTO runs (run_id, kind, started_utc, started_local, finished_utc, "
                "finished_local, carrier_resource, position, verdict) VALUES ('old-1', "
                "'verification', '2025-01-10T08:00:00Z', '2025-01-10T11:00:00+03:00', "
                "'2025-01-10T08:05:00Z', '2025-01-10T11:05:00+03:00', 'VXI0::8::INSTR', 2, "
                "'passed')")))
                << q.lastError().text().toStdString();
            ASSERT_TRUE(q.exec(QStringLiteral(
                "INSERT INTO points (run_id, seq, time_utc, channel, mode, unit, set_value, "
                "measured, deviation, permitted, verdict) VALUES ('old-1', 1, "
                "'2025-01-10T08:01:00Z', 1, 'resistance', 'Ohm', 100, 100.02, 0.02, 0.1, "
                "'pass')")))
                << q.lastError().text().toStdString();
            q.finish();
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("old"));

        Database db;
        std::string error;
        ASSERT_TRUE(db.open(target, &error)) << error;
        QSqlQuery v(db.sql());
        ASSERT_TRUE(v.exec(QStringLiteral("SELECT version FROM schema_version ORDER BY version")));
        std::vector<int> versions;
        while (v.next())
            versions.push_back(v.value(0).toInt());
        EXPECT_EQ(versions, (std::vector<int>{1, 2, 3}));
        // What the older version did not record is not known, never made up.
        std::optional<RunRecord> old = db.run("old-1");
        ASSERT_TRUE(old) << db.lastError();
        EXPECT_EQ(old->verdict, "passed");
        EXPECT_EQ(old->asset, "");
        EXPECT_EQ(old->decisionRule, "");
        ASSERT_EQ(old->points.size(), 1u);
        EXPECT_EQ(old->points[0].measured, 100.02);
        EXPECT_FALSE(old->points[0].uncertaintyKnown);
        EXPECT_EQ(old->points[0].guarded, "");
        // The run of today's program goes in beside it, and the journal takes its points.
        RunRecord run = header(kVerification);
        run.runId = "new-1";
        run.verdict = "passed";
        run.points.push_back(point(1));
        run.calibration.push_back({1, "series", 0, 0.42, false});
        ASSERT_TRUE(db.insertRun(run, &error)) << error;
        QSqlDatabase sql = db.sql();
        ASSERT_TRUE(insertPointRow(sql, "journal_points", "new-1", 1, point(3), &error)) << error;
        std::optional<RunRecord> back = db.run("new-1");
        ASSERT_TRUE(back) << db.lastError();
        EXPECT_EQ(back->decisionRule, "guarded");
        ASSERT_EQ(back->points.size(), 1u);
        EXPECT_EQ(back->points[0].expanded, point(1).expanded);
        EXPECT_EQ(back->points[0].guarded, point(1).guarded);
        EXPECT_EQ(db.runs({"ИНВ-117", {}, {}, 0}).size(), 1u);
        EXPECT_EQ(db.runs({{}, {}, "VXI0::8::INSTR", 2}).size(), 2u);

        // A schema from a newer program is left alone.
        ASSERT_TRUE(v.exec(QStringLiteral("INSERT INTO schema_version (version, applied_utc) "
                                          "VALUES (4, '2030-01-01T00:00:00Z')")));
        v.finish();
        db.close();
        EXPECT_FALSE(db.open(target, &error));
        EXPECT_NE(error.find("schema is version 4, newer than this program's 3"), std::string::npos)
            << error;
    }
}

INSTANTIATE_TEST_SUITE_P(Dialects, ResultsDb,
                         ::testing::Values(Dialect::SQLite, Dialect::PostgreSQL), dialectName);

TEST(ResultsDbStation, FreshFileIsInWalModeAndAReaderDoesNotBlockARun) {
    TempDir dir;
    Recorder station;
    std::string error;
    const std::string file = dir.file("sub/dir/results.sqlite"); // folders made as needed
    ASSERT_TRUE(station.open(file, std::nullopt, &error)) << error;
    {
        QSqlDatabase reader = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "reader");
        reader.setDatabaseName(QString::fromStdString(file));
        ASSERT_TRUE(reader.open());
        QSqlQuery q(reader);
        ASSERT_TRUE(q.exec(QStringLiteral("PRAGMA journal_mode")) && q.next());
        EXPECT_EQ(q.value(0).toString(), QStringLiteral("wal"));
        // A reader in the middle of a long read.
        ASSERT_TRUE(q.exec(QStringLiteral("BEGIN")));
        ASSERT_TRUE(q.exec(QStringLiteral("SELECT COUNT(*) FROM runs")) && q.next());
        EXPECT_EQ(q.value(0).toInt(), 0);
        ASSERT_TRUE(station.begin(header(), &error)) << error;
        for (int i = 0; i < 5; ++i)
            ASSERT_TRUE(station.addPoint(point(i), &error)) << error;
        ASSERT_TRUE(station.end("passed", "", &error)) << error;
        ASSERT_TRUE(q.exec(QStringLiteral("COMMIT")));
        ASSERT_TRUE(q.exec(QStringLiteral("SELECT COUNT(*) FROM points")) && q.next());
        EXPECT_EQ(q.value(0).toInt(), 5);
        q.finish();
        reader.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("reader"));
}

TEST(ResultsDbStation, RunTheProgramDidNotEndIsRecordedAsInterrupted) {
    TempDir dir;
    const std::string file = dir.file("results.sqlite");
    std::string error, id;
    {
        Recorder station;
        ASSERT_TRUE(station.open(file, std::nullopt, &error)) << error;
        ASSERT_TRUE(station.begin(header(), &error)) << error;
        id = station.current()->runId;
        ASSERT_TRUE(station.addPoint(point(0), &error)) << error;
        ASSERT_TRUE(station.addPoint(point(1), &error)) << error;
        // The program ends here, the run with it.
    }
    Recorder station;
    ASSERT_TRUE(station.open(file, std::nullopt, &error)) << error;
    std::optional<RunRecord> run = station.local().run(id);
    ASSERT_TRUE(run);
    EXPECT_EQ(run->verdict, "interrupted");
    EXPECT_EQ(run->points.size(), 2u);
    EXPECT_EQ(run->finished, point(1).time);
    EXPECT_TRUE(station.local().journaledRuns().empty());
    // Only once.
    station.close();
    ASSERT_TRUE(station.open(file, std::nullopt, &error)) << error;
    EXPECT_EQ(station.local().allRuns().size(), 1u);
}

TEST(ResultsDbStation, ServerStoppedMidRunGetsTheRunOnceWhenBack) {
    TempDir dir;
    const Target shared = freshTarget(Dialect::PostgreSQL, dir);
    Recorder station;
    std::string error;
    ASSERT_TRUE(station.open(dir.file("station.sqlite"), shared, &error)) << error;
    ASSERT_TRUE(station.serverReachable(&error)) << error;
    ASSERT_TRUE(station.begin(header(), &error)) << error;
    const std::string id = station.current()->runId;
    ASSERT_TRUE(station.addPoint(point(0), &error)) << error;
    ASSERT_TRUE(server().stop());
    ASSERT_TRUE(station.addPoint(point(1), &error)) << error;
    ASSERT_TRUE(station.end("passed", "", &error)) << error;
    EXPECT_EQ(station.pendingCount(), 1);
    EXPECT_EQ(station.sendPending(&error), -1);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(&station.history(), &station.local()); // the station's own, meanwhile
    EXPECT_TRUE(station.local().run(id));

    ASSERT_TRUE(server().restart());
    EXPECT_EQ(station.sendPending(&error), 1) << error;
    EXPECT_EQ(station.pendingCount(), 0);
    EXPECT_EQ(station.sendPending(&error), 0);
    // The acknowledgement lost: the station offers the run again; the server keeps one.
    QSqlQuery again(station.local().sql());
    ASSERT_TRUE(again.exec(QString("INSERT INTO outbox VALUES ('%1', '2026-01-01T00:00:00Z')")
                               .arg(QString::fromStdString(id))));
    EXPECT_EQ(station.sendPending(&error), 1) << error;

    Database check;
    ASSERT_TRUE(check.open(shared, &error)) << error;
    const std::vector<RunRecord> runs = check.allRuns();
    ASSERT_EQ(runs.size(), 1u);
    std::optional<RunRecord> run = check.run(id);
    ASSERT_TRUE(run);
    EXPECT_EQ(run->points.size(), 2u);
    EXPECT_EQ(run->verdict, "passed");
    EXPECT_NE(&station.history(), &station.local()); // the server's, now it is back
}

class TwoStations : public ::testing::TestWithParam<Dialect> {};

TEST_P(TwoStations, WriteAtOnce) {
    TempDir dir;
    std::optional<Target> shared;
    if (GetParam() == Dialect::PostgreSQL)
        shared = freshTarget(Dialect::PostgreSQL, dir);
    constexpr int kRuns = 4, kPoints = 25;
    std::atomic<int> failures = 0;
    auto station = [&](int n) {
        Recorder r;
        std::string error;
        // Without a server both stations share one SQLite file.
        const std::string file = dir.file(shared ? "station" + std::to_string(n) + ".sqlite"
                                                 : std::string("shared.sqlite"));
        if (!r.open(file, shared, &error)) {
            ADD_FAILURE() << error;
            ++failures;
            return;
        }
        for (int i = 0; i < kRuns; ++i) {
            RunRecord h = header();
            h.station = "station-" + std::to_string(n);
            bool ok = r.begin(h, &error);
            for (int p = 0; ok && p < kPoints; ++p)
                ok = r.addPoint(point(p), &error);
            ok = ok && r.end("passed", "", &error);
            if (!ok) {
                ADD_FAILURE() << "station " << n << ": " << error;
                ++failures;
            }
        }
        if (shared && r.pendingCount() != 0)
            ++failures;
    };
    std::thread a(station, 1), b(station, 2);
    a.join();
    b.join();
    ASSERT_EQ(failures, 0);
    Database check;
    std::string error;
    Target t;
    t.path = dir.file("shared.sqlite");
    ASSERT_TRUE(check.open(shared ? *shared : t, &error)) << error;
    const std::vector<RunRecord> runs = check.allRuns();
    ASSERT_EQ(runs.size(), 2u * kRuns);
    std::set<std::string> ids;
    for (const RunRecord &r : runs) {
        ids.insert(r.runId);
        EXPECT_EQ(check.run(r.runId)->points.size(), static_cast<std::size_t>(kPoints));
    }
    EXPECT_EQ(ids.size(), 2u * kRuns);
}

INSTANTIATE_TEST_SUITE_P(Dialects, TwoStations,
                         ::testing::Values(Dialect::SQLite, Dialect::PostgreSQL), dialectName);

namespace {

std::time_t utc(const char *text) {
    return fromUtcText(text);
}

RunRecord store(const char *asset, const char *when, const char *verdict, double scale) {
    RunRecord r = header(kStore);
    r.runId = Recorder::makeRunId();
    r.asset = asset;
    r.started = r.finished = utc(when);
    r.coeffStored = image(scale);
    r.verdict = verdict;
    return r;
}

} // namespace

TEST(ResultsDbHistory, DueDatesAcrossTheInterval) {
    struct Case {
        const char *stored;
        int months;
        const char *due;
    } dates[] = {
        {"2025-12-10T09:00:00Z", 12, "2026-12-10T09:00:00Z"},
        {"2026-01-31T12:00:00Z", 1, "2026-02-28T12:00:00Z"},
        {"2027-01-31T12:00:00Z", 1, "2027-02-28T12:00:00Z"},
        {"2028-01-31T12:00:00Z", 1, "2028-02-29T12:00:00Z"},
        {"2026-03-15T00:00:00Z", 6, "2026-09-15T00:00:00Z"},
    };
    for (const Case &c : dates)
        EXPECT_EQ(utcText(dueDate(utc(c.stored), c.months)), c.due) << c.stored;

    TempDir dir;
    Database db;
    std::string error;
    Target t;
    t.path = dir.file("r.sqlite");
    ASSERT_TRUE(db.open(t, &error)) << error;
    for (const RunRecord &r : {store("A-1", "2024-11-01T10:00:00Z", "stored", 1.0),
                               store("A-1", "2025-12-10T09:00:00Z", "stored", 1.0),
                               store("A-1", "2026-06-01T09:00:00Z", "refused", 1.0),
                               store("B-2", "2026-02-01T09:00:00Z", "stored", 1.0),
                               store("C-3", "2026-01-05T09:00:00Z", "stored", 1.0),
                               store("D-4", "2026-01-05T09:00:00Z", "refused", 1.0)})
        ASSERT_TRUE(db.insertRun(r, &error)) << error;

    struct When {
        const char *now;
        bool overdue, soon;
    } moments[] = {
        {"2026-11-10T08:59:59Z", false, false}, // 30 days and a second before
        {"2026-11-10T09:00:00Z", false, true},
        {"2026-12-10T08:59:59Z", false, true},
        {"2026-12-10T09:00:00Z", true, true}, // due that very moment
    };
    for (const When &w : moments) {
        std::optional<Due> due = calibrationDue(db, {"A-1", {}, {}, 0}, 12, utc(w.now));
        ASSERT_TRUE(due) << w.now;
        EXPECT_EQ(utcText(due->due), "2026-12-10T09:00:00Z"); // the refused store does not count
        EXPECT_EQ(due->overdue, w.overdue) << w.now;
        EXPECT_EQ(due->soon, w.soon) << w.now;
    }
    EXPECT_FALSE(calibrationDue(db, {"D-4", {}, {}, 0}, 12, utc("2026-12-10T09:00:00Z")));

    // Due within 30 days, soonest first: C-3 (2027-01-05) is, B-2 (2027-02-01) is not.
    std::vector<Due> list = dueModules(db, 12, kDueWithinDays, utc("2026-12-10T09:00:00Z"));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].label, "A-1");
    EXPECT_TRUE(list[0].overdue);
    EXPECT_EQ(list[1].label, "C-3");
    EXPECT_FALSE(list[1].overdue);
    EXPECT_EQ(dueModules(db, 6, kDueWithinDays, utc("2026-12-10T09:00:00Z")).size(), 3u);
}

TEST(ResultsDbHistory, DriftOfEachResistorAcrossStoredCalibrations) {
    TempDir dir;
    Database db;
    std::string error;
    Target t;
    t.path = dir.file("r.sqlite");
    ASSERT_TRUE(db.open(t, &error)) << error;
    ASSERT_TRUE(db.insertRun(store("A-1", "2025-01-01T00:00:00Z", "stored", 1.001), &error));
    ASSERT_TRUE(db.insertRun(store("A-1", "2025-06-01T00:00:00Z", "refused", 1.5), &error));
    ASSERT_TRUE(db.insertRun(store("A-1", "2026-01-01T00:00:00Z", "stored", 0.998), &error));
    ASSERT_TRUE(db.insertRun(store("B-2", "2026-01-01T00:00:00Z", "stored", 0.9), &error));
    const std::vector<DriftPoint> d = drift(db, {"A-1", {}, {}, 0});
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(utcText(d[0].time), "2025-01-01T00:00:00Z");
    for (int k = 0; k < 18; ++k) {
        EXPECT_NEAR(d[0].relative[0][k], 0.001, 1e-12) << k;
        EXPECT_NEAR(d[1].relative[0][k], -0.002, 1e-12) << k;
        EXPECT_EQ(d[1].relative[1][k], 0.0) << k;
    }
    double r[2][18];
    EXPECT_FALSE(imageResistors("28657600", r));
}

TEST(ResultsDbStation, AssetIsRememberedPerCarrierAndPosition) {
    TempDir dir;
    Recorder station;
    std::string error;
    ASSERT_TRUE(station.open(dir.file("s.sqlite"), std::nullopt, &error)) << error;
    ASSERT_TRUE(station.rememberAsset("VXI0::8::INSTR", 2, "ИНВ-117", &error)) << error;
    ASSERT_TRUE(station.rememberAsset("VXI0::8::INSTR", 3, "ИНВ-118", &error)) << error;
    ASSERT_TRUE(station.rememberAsset("VXI0::8::INSTR", 2, "ИНВ-119", &error)) << error;
    EXPECT_EQ(station.rememberedAsset("VXI0::8::INSTR", 2), "ИНВ-119");
    EXPECT_EQ(station.rememberedAsset("VXI0::8::INSTR", 3), "ИНВ-118");
    EXPECT_EQ(station.rememberedAsset("USB0::1::INSTR", 2), "");
    ASSERT_TRUE(station.rememberAsset("VXI0::8::INSTR", 2, "", &error)) << error;
    EXPECT_EQ(station.rememberedAsset("VXI0::8::INSTR", 2), "");
}
