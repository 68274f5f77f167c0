// The server on SQLite and on PostgreSQL: the same calls get the same bytes, two
// servers share one PostgreSQL database, and the script lines of each dialect
// apply as they stand on a database of that kind.
#include "tests/support/listeningserver.h"
#include "tests/support/metricspage.h"
#include "tests/support/postgrescluster.h"

#include "appserver/database/backendsql.h"
#include "protocol/datapacket.h"

#include <QCborMap>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlRecord>
#include <QDeadlineTimer>
#include <QUrl>

using namespace protocol;
using Backend = DatabaseAddress::Backend;

namespace {

Argument text(const QString &value, ArgumentKind kind = ArgumentKind::Str) { return { kind, value, 0 }; }
Argument date(double value) { return { ArgumentKind::Date, QString(), value }; }

const QString kAllTables = QStringLiteral("CATEGORIA           MENSAGEM            PRODUTO             UNIDADE");

// Texts that are hard to carry: accents, Windows-1252's own characters, quotes,
// a backslash, line breaks of every kind, a moment with microseconds.
struct HardText
{
    const char *key;
    const char *utf8;
    double changedAt;
};
const HardText kHardTexts[] = {
    { "H1", "Linha 1\r\nLinha 2", 46400.5 },
    { "H2", "\rcomeça com CR e termina com LF\n", 46400.25 },
    { "H3", "Aspas 'simples', \"duplas\" e \\ barra", 46400.123456 },
    { "H4", "€ Œ Ÿ — “curvas” ½ ção", 46401 },
    { "H5", "", 46402.75 },
    { "H6", "\n\n", 46403 },
};

void seedHardTexts(QSqlDatabase &db, Backend backend)
{
    QSqlQuery query(db);
    query.prepare(QStringLiteral("INSERT INTO TRADUCAO (CDPROGTRAD, CDCHAVE, NMCAMPO, IDIDIOMA, DSTRADUCAO, DTALTERACAO) "
                                 "VALUES ('PRODUTO', ?, 'DSPRODUTO', 'ENG', ?, %1)").arg(backendsql::moment(backend)));
    for (const HardText &hard : kHardTexts) {
        query.addBindValue(QString::fromLatin1(hard.key));
        query.addBindValue(QString::fromUtf8(hard.utf8));
        query.addBindValue(hard.changedAt);
        if (!query.exec())
            QTest::qFail(qPrintable(query.lastError().text()), __FILE__, __LINE__);
    }
}

// Every translation: key -> text and day count.
QMap<QString, QPair<QString, double>> translations(QSqlDatabase &db, Backend backend)
{
    QMap<QString, QPair<QString, double>> rows;
    QSqlQuery query(db);
    query.exec(QStringLiteral("SELECT CDPROGTRAD, CDCHAVE, NMCAMPO, IDIDIOMA, DSTRADUCAO, %1 FROM TRADUCAO")
                   .arg(backendsql::dayCount(backend, QStringLiteral("DTALTERACAO"))));
    while (query.next()) {
        const QString key = QStringList { query.value(0).toString(), query.value(1).toString(), query.value(2).toString(),
                                          query.value(3).toString() }.join(QLatin1Char('/'));
        rows.insert(key, { query.value(4).toString(), query.value(5).toDouble() });
    }
    return rows;
}

struct Lines : DataPacketDiscard
{
    QByteArrayList values;
    void stringValue(qsizetype, QByteArrayView bytes) override { values << bytes.toByteArray(); }
    void nullValue(qsizetype) override { values << QByteArray(); }
};

QByteArrayList lines(const QByteArray &payload)
{
    Lines sink;
    readDataPacket(decodeResponse(payload).result.toMap().value(QLatin1String("packet")).taggedValue().toByteArray(), sink);
    return sink.values;
}

// Every English script line of the demo's tables, as the server at `port` sends them.
QByteArrayList englishLines(int port)
{
    return lines(RawCaller(port).call(QStringLiteral("GetPropriedCds"),
                                      { text(QStringLiteral("ENG")), text(kAllTables, ArgumentKind::StrRef), date(0) }));
}

// The lines as the script file holds them: CR LF after each.
QByteArray scriptFile(const QByteArrayList &scriptLines)
{
    QByteArray script;
    for (const QByteArray &line : scriptLines)
        script += line + "\r\n";
    return script;
}

int runProgram(const QString &program, const QStringList &arguments, const QString &input = {},
               QByteArray *output = nullptr)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    if (!input.isEmpty())
        process.setStandardInputFile(input);
    process.start(program, arguments);
    if (!process.waitForFinished(PostgresCluster::kToolLimitMs)) {
        process.kill();
        process.waitForFinished();
        return -1;
    }
    const QByteArray said = process.readAll();
    if (output)
        *output = said;
    else if (process.exitCode() != 0)
        qWarning("%s: %s", qPrintable(program), said.constData());
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

} // namespace

class TestBackends : public QObject
{
    Q_OBJECT

    PostgresCluster m_cluster;
    QString m_clusterFailure;
    QTemporaryDir m_dir;
    int m_databases = 0;

    bool postgresReady() const { return m_clusterFailure.isEmpty(); }

    // A fresh demo database with the hard texts on a backend: its address.
    QString demoDatabase(Backend backend)
    {
        const QString name = QStringLiteral("demo%1").arg(++m_databases);
        QString address = m_dir.filePath(name + QStringLiteral(".db"));
        if (backend == Backend::PostgreSQL) {
            if (!m_cluster.createDatabase(name))
                qWarning("cannot create the database %s", qPrintable(name));
            address = m_cluster.uri(name);
        }
        if (runProgram(QStringLiteral(QLX_SERVER_PATH), { QStringLiteral("--init-demo"), address }) != 0)
            qWarning("no demo database at %s", qPrintable(address));
        {
            QSqlDatabase db = openDatabase(backend, address, QStringLiteral("seed"));
            seedHardTexts(db, backend);
        }
        QSqlDatabase::removeDatabase(QStringLiteral("seed"));
        return address;
    }

    QSqlDatabase openDatabase(Backend backend, const QString &address, const QString &connectionName)
    {
        if (backend == Backend::PostgreSQL)
            return m_cluster.open(address.section(QLatin1Char('/'), -1), connectionName);
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
        db.setDatabaseName(address);
        db.open();
        return db;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        if (!m_cluster.start(m_clusterFailure) && m_clusterFailure.isEmpty())
            m_clusterFailure = QStringLiteral("PostgreSQL did not start");
    }

    void badArgumentsAreRefused_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("said");
        QTest::addColumn<QString>("shown"); // the address as the message shows it, password masked
        const auto refusedAddress = [](const char *name, const char *option, const char *address, const char *said,
                                       const char *shown) {
            QTest::newRow(name) << QStringList { QString::fromLatin1(option), QString::fromLatin1(address) }
                                << QString::fromLatin1(said) << QString::fromLatin1(shown);
        };
        refusedAddress("password in the URI", "--db", "postgresql://u:s3cret-pw@127.0.0.1:1/d", "PGPASSWORD",
                       "postgresql://u:****@127.0.0.1:1/d");
        refusedAddress("empty password in the URI", "--db", "postgresql://u:@127.0.0.1:1/d", "PGPASSWORD",
                       "postgresql://u:****@127.0.0.1:1/d");
        refusedAddress("password holding @, / and ?", "--db", "postgresql://u:s3@c/r?t@127.0.0.1:1/d", "",
                       "postgresql://u:****@127.0.0.1:1/d");
        refusedAddress("password as a parameter", "--init-demo", "postgresql://u@127.0.0.1:1/d?sslmode=require&password=s3cret-pw",
                       "PGPASSWORD", "postgresql://u@127.0.0.1:1/d?sslmode=require&password=****");
        refusedAddress("no database named", "--db", "postgresql://u@127.0.0.1:1", "one database", "postgresql://u@127.0.0.1:1");
        refusedAddress("password among keywords", "--db", "host=127.0.0.1 port=1 dbname=d user=u password=s3cret-pw",
                       "PGPASSWORD", "host=127.0.0.1 port=1 dbname=d user=u password=****");
        refusedAddress("quoted password among keywords", "--db", "password = 's3 cret\\' pw' host=127.0.0.1 dbname=d",
                       "PGPASSWORD", "password = **** host=127.0.0.1 dbname=d");
        refusedAddress("unclosed quote after a password", "--db", "host=h dbname=d password='s3cret", "",
                       "host=h dbname=d password=****");
        refusedAddress("keywords without a database", "--db", "host=127.0.0.1 port=1 user=u", "dbname=NAME",
                       "host=127.0.0.1 port=1 user=u");
        refusedAddress("a word that is no keyword=value", "--db", "host=127.0.0.1 dbname=d translations", "missing \"=\" after \"translations\"",
                       "host=127.0.0.1 dbname=d translations");
        refusedAddress("a port in letters", "--db", "host=127.0.0.1 port=abc dbname=d", "1 to 65535",
                       "host=127.0.0.1 port=abc dbname=d");
        QTest::newRow("unknown dialect") << QStringList { QStringLiteral("--db"), m_dir.filePath(QStringLiteral("x.db")),
                                                          QStringLiteral("--script-dialect"), QStringLiteral("oracle") }
                                         << QStringLiteral("sqlite or postgresql") << QString();
        // A mistyped path is refused, not made into a new, empty database.
        const QString missing = m_dir.filePath(QStringLiteral("missing.db"));
        QTest::newRow("no such database file") << QStringList { QStringLiteral("--db"), missing }
                                               << QStringLiteral("no such database file") << missing;
        // Limits out of their range, each named with its range.
        const QString demo = m_dir.filePath(QStringLiteral("x.db"));
        QTest::newRow("IPv4 prefix over 32 bits") << QStringList { QStringLiteral("--db"), demo, QStringLiteral("--client-prefix-v4"),
                                                                   QStringLiteral("33") }
                                                  << QStringLiteral("--client-prefix-v4 takes a whole number from 1 to 32") << QString();
        QTest::newRow("IPv6 prefix of 0 bits") << QStringList { QStringLiteral("--db"), demo, QStringLiteral("--client-prefix-v6"),
                                                                QStringLiteral("0") }
                                               << QStringLiteral("--client-prefix-v6 takes a whole number from 1 to 128") << QString();
        QTest::newRow("no handshakes") << QStringList { QStringLiteral("--db"), demo, QStringLiteral("--max-handshakes"),
                                                        QStringLiteral("0") }
                                       << QStringLiteral("--max-handshakes takes a whole number from 1 to 100000") << QString();
        QTest::newRow("handshake time-out in letters")
            << QStringList { QStringLiteral("--db"), demo, QStringLiteral("--handshake-timeout"), QStringLiteral("ten") }
            << QStringLiteral("--handshake-timeout takes a whole number from 1 to 86400") << QString();
        QTest::newRow("per-address cap, by its older name")
            << QStringList { QStringLiteral("--db"), demo, QStringLiteral("--max-clients-per-address"), QStringLiteral("-1") }
            << QStringLiteral("--max-clients-per-address takes a whole number from 1 to 100000") << QString();
        QTest::newRow("a stray word after the options")
            << QStringList { QStringLiteral("--db"), missing, QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
                             QStringLiteral("ca.pem") }
            << QStringLiteral("Unexpected argument 'ca.pem'.") << QString();
    }
    void badArgumentsAreRefused()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, said);
        QFETCH(QString, shown);
        QByteArray output;
        QCOMPARE(runProgram(QStringLiteral(QLX_SERVER_PATH), arguments, {}, &output), 2);
        QVERIFY2(output.contains(said.toUtf8()), output.constData());
        QVERIFY2(output.contains(shown.toUtf8()), output.constData());
        QVERIFY2(!output.contains("s3"), output.constData());
        QVERIFY(!QFileInfo::exists(m_dir.filePath(QStringLiteral("missing.db"))));
    }

    void databaseErrorsReachTheClientByReference_data()
    {
        QTest::addColumn<Backend>("backend");
        QTest::newRow("SQLite") << Backend::SQLite;
        QTest::newRow("PostgreSQL") << Backend::PostgreSQL;
    }
    void databaseErrorsReachTheClientByReference()
    {
        QFETCH(Backend, backend);
        if (backend == Backend::PostgreSQL && !postgresReady())
            QSKIP(qPrintable(m_clusterFailure));
        const QString address = demoDatabase(backend);
        const ListeningServer server({ QStringLiteral("--db"), address });
        RawCaller client(server.port());
        QVERIFY(!decodeResponse(client.call(QStringLiteral("GetIdioma"), {})).isException);
        {
            QSqlDatabase db = openDatabase(backend, address, QStringLiteral("dropper"));
            QVERIFY(QSqlQuery(db).exec(QStringLiteral("DROP TABLE TRADUCAO")));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("dropper"));

        const Response failed = decodeResponse(client.call(QStringLiteral("GetPropriedCds"),
            { text(QStringLiteral("ENG")), text(kAllTables, ArgumentKind::StrRef), date(0) }));
        QVERIFY(failed.isException);
        QCOMPARE(failed.exceptionClass, QStringLiteral("EDatabaseError"));
        const QRegularExpressionMatch reference =
            QRegularExpression(QStringLiteral("^Erro no banco de dados do servidor de aplicação \\(referência ([0-9A-F]{8})\\)\\.$"))
                .match(failed.exceptionMessage);
        QVERIFY2(reference.hasMatch(), qPrintable(failed.exceptionMessage));
        // The database's own text is in the log under that reference, not at the client.
        const QByteArray log = server.log();
        const qsizetype logged = log.indexOf("database error " + reference.captured(1).toLatin1() + ": ");
        QVERIFY2(logged >= 0, log.constData());
        QVERIFY2(log.mid(logged, log.indexOf('\n', logged) - logged).toLower().contains("traducao"), log.constData());
        // The session goes on.
        QVERIFY(!decodeResponse(client.call(QStringLiteral("GetIdioma"), {})).isException);
    }

    void aSessionOutlivesADatabaseRestart()
    {
        if (!postgresReady())
            QSKIP(qPrintable(m_clusterFailure));
        const ListeningServer server({ QStringLiteral("--db"), demoDatabase(Backend::PostgreSQL) });
        RawCaller screen(server.port()); // one connection for the screen's whole life
        const QList<Argument> confirm { text(QStringLiteral("ENG")), text(kAllTables, ArgumentKind::StrRef), date(0) };
        const QByteArray before = screen.call(QStringLiteral("GetPropriedCds"), confirm);
        QVERIFY(!lines(before).isEmpty());

        QString failure;
        QVERIFY2(m_cluster.stop(failure), qPrintable(failure));
        const Response down = decodeResponse(screen.call(QStringLiteral("GetPropriedCds"), confirm));
        QCOMPARE(down.exceptionClass, QStringLiteral("EDatabaseError"));
        QVERIFY2(QRegularExpression(QStringLiteral("^O banco de dados do servidor de aplicação não está acessível "
                                                   "\\(referência [0-9A-F]{8}\\)\\.$"))
                     .match(down.exceptionMessage).hasMatch(),
                 qPrintable(down.exceptionMessage));

        QVERIFY2(m_cluster.restart(failure), qPrintable(failure));
        QCOMPARE(screen.call(QStringLiteral("GetPropriedCds"), confirm), before);
        // Restarted under a session that was idle: its next call works at once too.
        QVERIFY2(m_cluster.stop(failure) && m_cluster.restart(failure), qPrintable(failure));
        QCOMPARE(screen.call(QStringLiteral("GetPropriedCds"), confirm), before);
        QVERIFY2(server.log().contains("database connection lost, reopening the session's connection: "), server.log().constData());
    }

    // Only a lost connection is opened anew and the call tried again, the log saying
    // why; a failure that would only come again is reported at once, once.
    void onlyALostConnectionIsReopened_data()
    {
        QTest::addColumn<QString>("fault"); // run by the tables' owner between two calls; %1 the server's role
        QTest::addColumn<bool>("served");   // the call after it is answered
        QTest::addColumn<QString>("logged"); // a pattern of the server's log
        QTest::newRow("permission revoked") << QStringLiteral("REVOKE SELECT ON PROGTRAD FROM %1") << false
                                            << QStringLiteral("database error [0-9A-F]{8}: .*permission denied");
        QTest::newRow("session ended by the administrator")
            << QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE usename = '%1'") << true
            << QStringLiteral("database connection lost, reopening the session's connection: \\S.* \\(code (57P01|08\\w{3}|none)\\)");
    }
    void onlyALostConnectionIsReopened()
    {
        QFETCH(QString, fault);
        QFETCH(bool, served);
        QFETCH(QString, logged);
        if (!postgresReady())
            QSKIP(qPrintable(m_clusterFailure));
        const QString address = demoDatabase(Backend::PostgreSQL);
        const QString database = address.section(QLatin1Char('/'), -1);
        const QString role = QStringLiteral("server%1").arg(m_databases); // a role of its own, not the owner
        const auto asOwner = [&](const QString &sql) {
            QSqlDatabase db = m_cluster.open(database, QStringLiteral("owner"));
            QSqlQuery query(db);
            const bool done = query.exec(sql);
            if (!done)
                qWarning("%s: %s", qPrintable(sql), qPrintable(query.lastError().text()));
            const bool rows = query.next();
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(QStringLiteral("owner"));
            return done && (rows || !query.isSelect());
        };
        QVERIFY(asOwner(QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD '%2'").arg(role, PostgresCluster::password())));
        QVERIFY(asOwner(QStringLiteral("GRANT SELECT ON IDIOMA, PROGTRAD, TRADUCAO TO %1").arg(role)));
        const ListeningServer server({ QStringLiteral("--db"), m_cluster.uri(database, role), QStringLiteral("--metrics"),
                                       QStringLiteral("127.0.0.1:0") });
        QVERIFY(server.port() != 0);
        RawCaller screen(server.port());
        const QList<Argument> confirm { text(QStringLiteral("ENG")), text(kAllTables, ArgumentKind::StrRef), date(0) };
        const QByteArray before = screen.call(QStringLiteral("GetPropriedCds"), confirm);
        QVERIFY(!lines(before).isEmpty());

        QVERIFY(asOwner(fault.arg(role)));
        // An ended session's process is gone before the next call.
        const QDeadlineTimer deadline(ListeningServer::kWaitMs);
        while (served && !deadline.hasExpired()
               && !asOwner(QStringLiteral("SELECT 1 WHERE NOT EXISTS (SELECT 1 FROM pg_stat_activity WHERE usename = '%1')")
                               .arg(role)))
            QTest::qWait(20);

        const QByteArray after = screen.call(QStringLiteral("GetPropriedCds"), confirm);
        const QByteArray log = server.log();
        QVERIFY2(QRegularExpression(logged).match(QString::fromUtf8(log)).hasMatch(), log.constData());
        QCOMPARE(sample(get(server.metricsPort(), "/metrics").body, "qlx_database_reconnects_total"), served ? 1.0 : 0.0);
        if (served) {
            QCOMPARE(after, before);
            return;
        }
        const Response failed = decodeResponse(after);
        QCOMPARE(failed.exceptionClass, QStringLiteral("EDatabaseError"));
        QVERIFY2(failed.exceptionMessage.startsWith(QStringLiteral("Erro no banco de dados do servidor de aplicação")),
                 qPrintable(failed.exceptionMessage));
        QVERIFY2(!log.contains("reopening"), log.constData());
        QCOMPARE(log.count("database error "), 1);
    }

    void initDemoKeepsDataUnlessForced_data()
    {
        QTest::addColumn<Backend>("backend");
        QTest::addColumn<QString>("state"); // of the database before --init-demo: "data" or "empty tables"
        QTest::addColumn<bool>("force");
        QTest::addColumn<int>("status");
        for (const Backend backend : { Backend::SQLite, Backend::PostgreSQL }) {
            const char *name = backend == Backend::SQLite ? "SQLite" : "PostgreSQL";
            QTest::addRow("%s holding data", name) << backend << QStringLiteral("data") << false << 3;
            QTest::addRow("%s holding data, forced", name) << backend << QStringLiteral("data") << true << 0;
            QTest::addRow("%s with empty tables", name) << backend << QStringLiteral("empty tables") << false << 0;
        }
    }
    void initDemoKeepsDataUnlessForced()
    {
        QFETCH(Backend, backend);
        QFETCH(QString, state);
        QFETCH(bool, force);
        QFETCH(int, status);
        if (backend == Backend::PostgreSQL && !postgresReady())
            QSKIP(qPrintable(m_clusterFailure));
        const QString address = demoDatabase(backend);
        {
            QSqlDatabase db = openDatabase(backend, address, QStringLiteral("before"));
            QSqlQuery query(db);
            if (state == QLatin1String("data")) {
                QVERIFY(query.exec(QStringLiteral("INSERT INTO TRADUCAO VALUES ('UNIDADE', 'KG', 'DSUNIDADE', 'ENG', "
                                                  "'Kilogram', %1)").arg(backendsql::moment(backend)).replace(
                                                      QLatin1Char('?'), QStringLiteral("46500"))));
            } else {
                for (const char *table : { "TRADUCAO", "PROGTRAD", "IDIOMA" })
                    QVERIFY(query.exec(QStringLiteral("DELETE FROM %1").arg(QLatin1String(table))));
            }
        }
        QSqlDatabase::removeDatabase(QStringLiteral("before"));

        QStringList arguments { QStringLiteral("--init-demo"), address };
        if (force)
            arguments << QStringLiteral("--force-demo");
        QByteArray said;
        QCOMPARE(runProgram(QStringLiteral(QLX_SERVER_PATH), arguments, {}, &said), status);
        if (status != 0)
            QVERIFY2(said.contains("holds data") && said.contains("TRADUCAO (") && said.contains("--force-demo"),
                     said.constData());

        int kilograms = -1;
        int translations = -1;
        {
            QSqlDatabase db = openDatabase(backend, address, QStringLiteral("after"));
            QSqlQuery query(db);
            QVERIFY(query.exec(QStringLiteral("SELECT count(*), sum(CASE WHEN CDCHAVE = 'KG' THEN 1 ELSE 0 END) FROM TRADUCAO")));
            QVERIFY(query.next());
            translations = query.value(0).toInt();
            kilograms = query.value(1).toInt();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("after"));
        if (status != 0) {
            QCOMPARE(kilograms, 1); // kept, with the rest
            QVERIFY(translations > 18);
        } else {
            QCOMPARE(kilograms, 0);
            QCOMPARE(translations, 18); // the demo's own
        }
    }

    void initDemoLeavesOtherFilesAlone_data()
    {
        QTest::addColumn<bool>("force");
        QTest::newRow("plain") << false;
        QTest::newRow("forced") << true;
    }
    void initDemoLeavesOtherFilesAlone()
    {
        QFETCH(bool, force);
        const QString notes = m_dir.filePath(QStringLiteral("notes-%1.txt").arg(force));
        QFile file(notes);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not a database\n");
        file.close();
        QStringList arguments { QStringLiteral("--init-demo"), notes };
        if (force)
            arguments << QStringLiteral("--force-demo");
        QByteArray said;
        QCOMPARE(runProgram(QStringLiteral(QLX_SERVER_PATH), arguments, {}, &said), 1);
        QVERIFY2(said.contains("is not a SQLite database"), said.constData());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("not a database\n"));
    }

    void sameAnswersFromBothBackends_data()
    {
        QTest::addColumn<QString>("dialect");
        QTest::newRow("sqlite lines") << QStringLiteral("sqlite");
        QTest::newRow("postgresql lines") << QStringLiteral("postgresql");
    }
    void sameAnswersFromBothBackends()
    {
        if (!postgresReady())
            QSKIP(qPrintable(m_clusterFailure));
        QFETCH(QString, dialect);
        const ListeningServer sqlite({ QStringLiteral("--db"), demoDatabase(Backend::SQLite),
                                       QStringLiteral("--script-dialect"), dialect });
        const ListeningServer postgres({ QStringLiteral("--db"), demoDatabase(Backend::PostgreSQL),
                                         QStringLiteral("--script-dialect"), dialect });
        QVERIFY(sqlite.port() != 0 && postgres.port() != 0);
        RawCaller fromSqlite(sqlite.port());
        RawCaller fromPostgres(postgres.port());

        const QList<QPair<QString, QList<Argument>>> calls {
            { QStringLiteral("GetIdioma"), {} },
            { QStringLiteral("GetTabela"), { text(QString()), text(QStringLiteral("T")) } },
            { QStringLiteral("GetTabela"), { text(QStringLiteral("UNIDADE PRODUTO"), ArgumentKind::StrRef), text(QString()) } },
            { QStringLiteral("GetTabela"), { text(QStringLiteral("NENHUMA"), ArgumentKind::StrRef), text(QString()) } },
            { QStringLiteral("GetPropriedCds"), { text(QStringLiteral("ENG")), text(kAllTables, ArgumentKind::StrRef), date(0) } },
            { QStringLiteral("GetPropriedCds"), { text(QStringLiteral("ESP")), text(kAllTables, ArgumentKind::StrRef), date(46023.25) } },
            { QStringLiteral("GetPropriedCds"), { text(QStringLiteral("ENG")), text(kAllTables, ArgumentKind::StrRef), date(46400.123456) } },
            { QStringLiteral("GetPropriedCds"), { text(QStringLiteral("ENG")), text(kAllTables, ArgumentKind::StrRef), date(46400.1234561) } },
            { QStringLiteral("GetPropriedCds"), { text(QStringLiteral("POR")), text(QStringLiteral("PRODUTO"), ArgumentKind::StrRef), date(45000) } },
            // Two tables with others between them in key order.
            { QStringLiteral("GetPropriedCds"), { text(QStringLiteral("ENG")), text(QStringLiteral("UNIDADE             CATEGORIA"), ArgumentKind::StrRef), date(0) } },
            { QStringLiteral("GetPropriedCds"), { text(QStringLiteral("XYZ")), text(kAllTables, ArgumentKind::StrRef), date(0) } },
            { QStringLiteral("GetPropriedCds"), { text(QStringLiteral("ENG")), text(QStringLiteral("NENHUMA"), ArgumentKind::StrRef), date(0) } },
            { QStringLiteral("GetPropriedCds"), { text(QStringLiteral("ENG")), text(QString(), ArgumentKind::StrRef), date(0) } },
        };
        for (const auto &[method, args] : calls) {
            const QByteArray expected = fromSqlite.call(method, args);
            QVERIFY(!expected.isEmpty());
            const QByteArray answered = fromPostgres.call(method, args);
            QVERIFY2(answered == expected, qPrintable(QStringLiteral("%1: SQLite %2\nPostgreSQL %3").arg(method,
                         decodeResponse(expected).result.toDiagnosticNotation(),
                         decodeResponse(answered).result.toDiagnosticNotation())));
        }
    }

    void dialectDefaultsToTheBackends_data()
    {
        QTest::addColumn<Backend>("backend");
        QTest::addColumn<QStringList>("option");
        QTest::addColumn<QByteArray>("lineBreak");
        QTest::addColumn<QByteArray>("moment");
        QTest::addColumn<bool>("byKeywords"); // PostgreSQL named by libpq's keyword/value string, not a URI
        QTest::newRow("SQLite") << Backend::SQLite << QStringList() << QByteArray("'Wash cold.' || char(10) || 'Do not bleach.'")
                                << QByteArray(", 46330.099999999999)") << false;
        QTest::newRow("PostgreSQL by keywords") << Backend::PostgreSQL << QStringList()
                                                << QByteArray("'Wash cold.' || chr(10) || 'Do not bleach.'")
                                                << QByteArray(", TIMESTAMP '2026-11-04 02:24:00')") << true;
        QTest::newRow("PostgreSQL") << Backend::PostgreSQL << QStringList() << QByteArray("'Wash cold.' || chr(10) || 'Do not bleach.'")
                                    << QByteArray(", TIMESTAMP '2026-11-04 02:24:00')") << false;
        QTest::newRow("PostgreSQL for SQLite") << Backend::PostgreSQL
                                               << QStringList { QStringLiteral("--script-dialect"), QStringLiteral("sqlite") }
                                               << QByteArray("'Wash cold.' || char(10) || 'Do not bleach.'")
                                               << QByteArray(", 46330.099999999999)") << false;
        QTest::newRow("SQLite for PostgreSQL") << Backend::SQLite
                                               << QStringList { QStringLiteral("--script-dialect"), QStringLiteral("postgresql") }
                                               << QByteArray("'Wash cold.' || chr(10) || 'Do not bleach.'")
                                               << QByteArray(", TIMESTAMP '2026-11-04 02:24:00')") << false;
    }
    void dialectDefaultsToTheBackends()
    {
        QFETCH(Backend, backend);
        QFETCH(QStringList, option);
        QFETCH(QByteArray, lineBreak);
        QFETCH(QByteArray, moment);
        QFETCH(bool, byKeywords);
        if (backend == Backend::PostgreSQL && !postgresReady())
            QSKIP(qPrintable(m_clusterFailure));
        QString address = demoDatabase(backend);
        if (byKeywords) {
            const QUrl uri(address);
            address = QStringLiteral("host=%1 port=%2 dbname='%3' user=%4 application_name='qlx test'")
                          .arg(uri.host()).arg(uri.port()).arg(uri.path().mid(1), uri.userName());
        }
        const ListeningServer server(QStringList { QStringLiteral("--db"), address } + option);
        QVERIFY2(server.port() != 0, server.log().constData());
        QByteArrayList washing = lines(RawCaller(server.port()).call(QStringLiteral("GetPropriedCds"),
            { text(QStringLiteral("ENG")), text(QStringLiteral("PRODUTO"), ArgumentKind::StrRef), date(46330) }));
        washing.removeIf([](const QByteArray &line) { return !line.contains("'OBSPRODUTO'"); });
        QCOMPARE(washing.size(), 1);
        QVERIFY2(washing.first().contains(lineBreak) && washing.first().endsWith(moment + " ON CONFLICT (CDPROGTRAD, CDCHAVE, "
                                                                                         "NMCAMPO, IDIDIOMA) DO UPDATE SET "
                                                                                         "DSTRADUCAO = excluded.DSTRADUCAO, "
                                                                                         "DTALTERACAO = excluded.DTALTERACAO;"),
                 washing.first().constData());
    }

    void twoServersShareOneDatabase()
    {
        if (!postgresReady())
            QSKIP(qPrintable(m_clusterFailure));
        const QString address = demoDatabase(Backend::PostgreSQL);
        const ListeningServer first({ QStringLiteral("--db"), address });
        const ListeningServer second({ QStringLiteral("--db"), address });
        RawCaller one(first.port());
        RawCaller two(second.port());
        const QList<Argument> since { text(QStringLiteral("ESP")), text(kAllTables, ArgumentKind::StrRef), date(46500) };
        QCOMPARE(lines(one.call(QStringLiteral("GetPropriedCds"), since)), QByteArrayList());
        QCOMPARE(lines(two.call(QStringLiteral("GetPropriedCds"), since)), QByteArrayList());

        {
            QSqlDatabase db = m_cluster.open(address.section(QLatin1Char('/'), -1), QStringLiteral("writer"));
            QVERIFY(QSqlQuery(db).exec(QStringLiteral(
                "INSERT INTO TRADUCAO VALUES ('UNIDADE', 'KG', 'DSUNIDADE', 'ESP', 'Kilogramo', TIMESTAMP '2027-05-01 10:00')")));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("writer"));

        // Both servers read the change at their sessions' next call: neither keeps a copy.
        const QByteArrayList afterChange = lines(one.call(QStringLiteral("GetPropriedCds"), since));
        QCOMPARE(afterChange.size(), 1);
        QVERIFY(afterChange.first().contains("'Kilogramo'"));
        QCOMPARE(lines(two.call(QStringLiteral("GetPropriedCds"), since)), afterChange);
        QCOMPARE(lines(RawCaller(second.port()).call(QStringLiteral("GetPropriedCds"), since)), afterChange);
    }

    void aRoleThatOnlyReadsIsServed()
    {
        if (!postgresReady())
            QSKIP(qPrintable(m_clusterFailure));
        const QString address = demoDatabase(Backend::PostgreSQL);
        {
            QSqlDatabase db = m_cluster.open(address.section(QLatin1Char('/'), -1), QStringLiteral("grants"));
            for (const QString &statement : { QStringLiteral("CREATE ROLE reader LOGIN PASSWORD '%1'").arg(PostgresCluster::password()),
                                              QStringLiteral("GRANT SELECT ON IDIOMA, PROGTRAD, TRADUCAO TO reader") })
                QVERIFY2(QSqlQuery(db).exec(statement), qPrintable(statement));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("grants"));
        const ListeningServer server({ QStringLiteral("--db"), m_cluster.uri(address.section(QLatin1Char('/'), -1),
                                                                             QStringLiteral("reader")) });
        QVERIFY(server.port() != 0);
        const QByteArray languages = RawCaller(server.port()).call(QStringLiteral("GetIdioma"), {});
        QVERIFY(!decodeResponse(languages).isException);
        QCOMPARE(lines(languages).value(1), QByteArray("Portugu\xeas"));
    }

    // A target made from the installed schema alone: the script applies once the
    // language and the tables it names have their rows, and stops at the first line
    // on PostgreSQL's foreign key without them.
    void scriptAppliesOnAFreshTarget_data()
    {
        QTest::addColumn<Backend>("backend");
        QTest::addColumn<bool>("prepared");
        QTest::newRow("SQLite, prepared") << Backend::SQLite << true;
        QTest::newRow("PostgreSQL, prepared") << Backend::PostgreSQL << true;
        QTest::newRow("PostgreSQL, without the tables' and the language's rows") << Backend::PostgreSQL << false;
    }
    void scriptAppliesOnAFreshTarget()
    {
        QFETCH(Backend, backend);
        QFETCH(bool, prepared);
        if (backend == Backend::PostgreSQL && !postgresReady())
            QSKIP(qPrintable(m_clusterFailure));
        const QString source = demoDatabase(backend);
        const QString schemas = QFileInfo(QStringLiteral(QLX_SCHEMA_PATH)).absolutePath();
        const QString name = QStringLiteral("target%1").arg(++m_databases);
        const QString target = m_dir.filePath(name + QStringLiteral(".db"));
        const auto applySql = [&](const QString &file, QByteArray *said) {
            if (backend == Backend::SQLite) // with the foreign keys enforced, as PostgreSQL does
                return runProgram(QStringLiteral("sqlite3"), { QStringLiteral("-bail"), QStringLiteral("-cmd"),
                                                               QStringLiteral("PRAGMA foreign_keys = ON"), target },
                                  file, said);
            return runProgram(m_cluster.psql(), { QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-v"),
                                                  QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-f"), file,
                                                  m_cluster.uri(name) }, {}, said);
        };
        const auto writeFile = [&](const QString &fileName, const QByteArray &bytes) {
            QFile file(m_dir.filePath(fileName));
            if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
                qWarning("cannot write %s", qPrintable(file.fileName()));
            return file.fileName();
        };
        if (backend == Backend::PostgreSQL)
            QVERIFY(m_cluster.createDatabase(name));
        QByteArray said;
        QCOMPARE(applySql(schemas + (backend == Backend::SQLite ? QStringLiteral("/schema.sql")
                                                                  : QStringLiteral("/schema-postgresql.sql")), &said),
                 0);
        if (prepared)
            QCOMPARE(applySql(writeFile(name + QStringLiteral("-rows.sql"),
                                        "INSERT INTO IDIOMA (IDIDIOMA, DSIDIOMA) VALUES ('ENG', 'English');\n"
                                        "INSERT INTO PROGTRAD (CDPROGTRAD) VALUES ('CATEGORIA'), ('MENSAGEM'), ('PRODUTO'), "
                                        "('UNIDADE');\n"), &said), 0);

        const ListeningServer server({ QStringLiteral("--db"), source });
        const QByteArrayList scriptLines = englishLines(server.port());
        QVERIFY(!scriptLines.isEmpty());
        const QByteArray script = scriptFile(scriptLines);
        const QString cp1252 = writeFile(name + QStringLiteral(".sql"), script);
        QByteArray converted;
        QCOMPARE(runProgram(QStringLiteral("iconv"), { QStringLiteral("-f"), QStringLiteral("WINDOWS-1252"), QStringLiteral("-t"),
                                                        QStringLiteral("UTF-8"), cp1252 }, {}, &converted), 0);
        qputenv("PGCLIENTENCODING", "UTF8");
        const int status = applySql(writeFile(name + QStringLiteral(".utf8.sql"), converted), &said);
        if (!prepared) {
            QVERIFY(status != 0);
            QVERIFY2(said.toLower().contains("foreign key") && said.toLower().contains("cdprogtrad"), said.constData());
            return;
        }
        QVERIFY2(status == 0, said.constData());
        int applied = 0;
        {
            QSqlDatabase db = openDatabase(backend, backend == Backend::SQLite ? target : m_cluster.uri(name),
                                           QStringLiteral("fresh"));
            QSqlQuery count(db);
            QVERIFY(count.exec(QStringLiteral("SELECT count(*) FROM TRADUCAO WHERE IDIDIOMA = 'ENG'")) && count.next());
            applied = count.value(0).toInt();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("fresh"));
        QCOMPARE(applied, scriptLines.size());
    }

    void scriptAppliesOnItsDatabase_data()
    {
        QTest::addColumn<Backend>("source");
        QTest::addColumn<Backend>("target");
        QTest::newRow("SQLite lines from SQLite") << Backend::SQLite << Backend::SQLite;
        QTest::newRow("PostgreSQL lines from PostgreSQL") << Backend::PostgreSQL << Backend::PostgreSQL;
        QTest::newRow("SQLite lines from PostgreSQL") << Backend::PostgreSQL << Backend::SQLite;
        QTest::newRow("PostgreSQL lines from SQLite") << Backend::SQLite << Backend::PostgreSQL;
    }
    void scriptAppliesOnItsDatabase()
    {
        QFETCH(Backend, source);
        QFETCH(Backend, target);
        if (source == Backend::PostgreSQL || target == Backend::PostgreSQL)
            if (!postgresReady())
            QSKIP(qPrintable(m_clusterFailure));
        const QString sourceAddress = demoDatabase(source);
        const QString targetAddress = demoDatabase(target);
        {
            QSqlDatabase db = openDatabase(target, targetAddress, QStringLiteral("target"));
            QVERIFY(QSqlQuery(db).exec(QStringLiteral("DELETE FROM TRADUCAO")));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("target"));

        const ListeningServer server({ QStringLiteral("--db"), sourceAddress, QStringLiteral("--script-dialect"),
                                       target == Backend::PostgreSQL ? QStringLiteral("postgresql") : QStringLiteral("sqlite") });
        const QByteArrayList scriptLines = englishLines(server.port());
        QVERIFY(!scriptLines.isEmpty());
        const QByteArray script = scriptFile(scriptLines);
        QVERIFY(script.contains("\x80")); // the euro sign, as Windows-1252 writes it

        const QString cp1252File = m_dir.filePath(QStringLiteral("script-%1.sql").arg(m_databases));
        QFile file(cp1252File);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(script);
        file.close();
        QByteArray utf8;
        QCOMPARE(runProgram(QStringLiteral("iconv"), { QStringLiteral("-f"), QStringLiteral("WINDOWS-1252"),
                                                        QStringLiteral("-t"), QStringLiteral("UTF-8"), cp1252File },
                            {}, &utf8), 0);
        QFile utf8File(cp1252File + QStringLiteral(".utf8"));
        QVERIFY(utf8File.open(QIODevice::WriteOnly));
        utf8File.write(utf8);
        utf8File.close();
        if (target == Backend::SQLite) {
            QCOMPARE(runProgram(QStringLiteral("sqlite3"), { QStringLiteral("-bail"), targetAddress }, utf8File.fileName()), 0);
        } else {
            qputenv("PGCLIENTENCODING", "UTF8");
            QCOMPARE(runProgram(m_cluster.psql(), { QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-v"),
                                                    QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-f"), utf8File.fileName(),
                                                    m_cluster.uri(targetAddress.section(QLatin1Char('/'), -1)) }),
                     0);
        }

        QMap<QString, QPair<QString, double>> expected;
        QMap<QString, QPair<QString, double>> applied;
        {
            QSqlDatabase from = openDatabase(source, sourceAddress, QStringLiteral("from"));
            QSqlDatabase to = openDatabase(target, targetAddress, QStringLiteral("to"));
            for (const auto &[key, row] : translations(from, source).asKeyValueRange()) {
                if (key.endsWith(QLatin1String("/ENG")))
                    expected.insert(key, row);
            }
            applied = translations(to, target);
        }
        QSqlDatabase::removeDatabase(QStringLiteral("from"));
        QSqlDatabase::removeDatabase(QStringLiteral("to"));
        QCOMPARE(applied.keys(), expected.keys());
        for (const QString &key : expected.keys()) {
            QCOMPARE(applied.value(key).first, expected.value(key).first);
            QCOMPARE(applied.value(key).second, expected.value(key).second);
        }
        QCOMPARE(applied.value(QStringLiteral("PRODUTO/H4/DSPRODUTO/ENG")).first, QString::fromUtf8(kHardTexts[3].utf8));
    }
};

QTEST_GUILESS_MAIN(TestBackends)
#include "tst_backends.moc"
