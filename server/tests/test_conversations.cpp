// The conversations of the directory and the pal server, end to end over loopback sockets.
#include "harness.h"

#include "idstore.h"
#include "protocol/directory.h"
#include "protocol/fields.h"

#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{

const QByteArray Welcome = "INT;Welcome to this OVELA directory.;";

// Logs in on the directory and waits for the welcome text, so the login is known to be done.
void logIn(Client &c, const QByteArray &login)
{
    ASSERT_TRUE(c.connected());
    EXPECT_EQ(c.ask(login + "INT<ET>"), Welcome);
}

// Asks until the answer is `expected` (the server learns of a closed connection a moment later).
std::optional<QByteArray> askUntil(Client &c, const QByteArray &request, const QByteArray &expected)
{
    std::optional<QByteArray> answer;
    for (int i = 0; i < 100; ++i) {
        answer = c.ask(request);
        if (answer == expected) break;
        QThread::msleep(20);
    }
    return answer;
}

// IDs from `count` connections to the pal server; each also asks twice and must get its ID again.
QList<qint32> newIds(const TestServer &server, int count)
{
    QList<qint32> ids;
    for (int i = 0; i < count; ++i) {
        Client c(server.palPort());
        const auto first = c.ask("RSN;<ET>");
        const auto again = c.ask("RSN;<ET>");
        if (!first || !first->startsWith("NSN;") || again != first) return {};
        ids << first->mid(4).chopped(1).toInt();
    }
    return ids;
}

} // namespace

TEST(ServerDirectory, LoginListLookupAndLeaving)
{
    TestServer server;
    ASSERT_TRUE(server.running()) << server.error().toStdString();
    Client ann(server.directoryPort()), cy(server.directoryPort());
    auto bo = std::make_unique<Client>(server.directoryPort());
    // Before a login the list and the lookups are not answered; the welcome text is.
    Client stranger(server.directoryPort());
    EXPECT_EQ(stranger.ask("LS1<ET>GEM;ann@x.org;<ET>INT<ET>"), Welcome);

    const qint32 annId = newId(server);
    const QByteArray annEntry =
        QByteArray::number(annId) + ";Ann;Porto;127.0.0.1;hi;0;YES;NO;1;2004;";
    logIn(ann, loginLine(annId, "Ann", "ann@x.org", "Porto", "hi", 0, true, 2004, true, false));
    // IDs outside 1 to 1,000,000 are no ID, listed as 0.
    logIn(*bo, loginLine(1000001, "Bo", "bo@x.org", "Oslo", "", 0, true, 2000, false, true));
    logIn(cy, loginLine(newId(server), "Cy", "cy@x.org", "Rome", "unlisted", 0, false, 2008));

    EXPECT_EQ(ann.ask("LS1<ET>"), "LS1;3;2;" + annEntry + "0;Bo;Oslo;127.0.0.1;;0;NO;YES;1;2000;");
    // Lookups find unlisted users too, whatever the case of the address asked for.
    EXPECT_EQ(ann.ask("GEM;CY@X.org;<ET>"), "GER;cy@x.org;Cy;Rome;127.0.0.1;2008;");
    EXPECT_EQ(ann.ask("GEM;nobody@x.org;<ET>"), "GER;nobody@x.org;;;0.0.0.0;0;");

    bo.reset(); // Bo's connection closes: Bo leaves the list
    EXPECT_EQ(askUntil(ann, "LS1<ET>", "LS1;2;1;" + annEntry), "LS1;2;1;" + annEntry);
    EXPECT_EQ(ann.ask("GEM;bo@x.org;<ET>"), "GER;bo@x.org;;;0.0.0.0;0;");
}

TEST(ServerDirectory, TheListCarriesTheFirst500ListedUsers)
{
    TestServer server;
    ASSERT_TRUE(server.running()) << server.error().toStdString();
    std::vector<std::unique_ptr<Client>> users;
    for (int i = 0; i < 501; ++i) {
        users.push_back(std::make_unique<Client>(server.directoryPort()));
        logIn(*users.back(),
              loginLine(-1, QStringLiteral("U%1").arg(i), "", "", "", 0, true, 2000));
    }
    Client asker(server.directoryPort());
    logIn(asker, loginLine(0, "Asker", "", "", "", 0, false, 2000));
    auto names = [&] {
        const auto list = asker.ask("LS1<ET>");
        const auto reply = Directory::parseReply(list.value_or(""));
        const auto *l = std::get_if<Directory::UserList>(&reply);
        EXPECT_TRUE(l && Fields::countFields(*list) == 3 + 10 * 500) << list->left(40).data();
        QStringList names{QString::number(l ? l->online : -1), QString::number(l ? l->listed : -1)};
        for (const Directory::User &u : l ? l->users : QList<Directory::User>())
            names << u.name;
        return names;
    };
    QStringList seen = names();
    EXPECT_EQ(seen.mid(0, 3), QStringList({"502", "501", "U0"}));
    EXPECT_EQ(seen.last(), "U499");
    // The first one leaves: the 501st comes into the list.
    users.front().reset();
    for (int i = 0; i < 100 && seen[0] != "501"; ++i) {
        QThread::msleep(20);
        seen = names();
    }
    EXPECT_EQ(seen.mid(0, 3), QStringList({"501", "500", "U1"}));
    EXPECT_EQ(seen.last(), "U500");
}

TEST(ServerPal, LoginMakesAUserFoundOnBothSides)
{
    TestServer server;
    ASSERT_TRUE(server.running()) << server.error().toStdString();
    auto eve = std::make_unique<Client>(server.palPort());
    const auto id = eve->ask("RSN;<ET>");
    ASSERT_TRUE(id && id->startsWith("NSN;"));
    // A lookup before the login is not answered: the next answer is the new ID's again.
    EXPECT_EQ(eve->ask("GEM;eve@x.org;<ET>RSN;<ET>"), id);
    ASSERT_TRUE(eve->send(
        loginLine(id->mid(4).chopped(1).toInt(), "Eve", "eve@x.org", "Rome", "", 3, false, 2040)));

    Client pal(server.palPort()), dir(server.directoryPort());
    ASSERT_TRUE(pal.send(loginLine(-1, "Pat", "pat@x.org", "Nice", "", 3, false, 2000)));
    logIn(dir, loginLine(-1, "Dan", "dan@x.org", "Bern", "", 0, true, 2010));
    EXPECT_EQ(askUntil(pal, "GEM;eve@x.org;<ET>", "GER;eve@x.org;Eve;Rome;127.0.0.1;2040;"),
              "GER;eve@x.org;Eve;Rome;127.0.0.1;2040;");
    EXPECT_EQ(dir.ask("GEM;eve@x.org;<ET>"), "GER;eve@x.org;Eve;Rome;127.0.0.1;2040;");
    EXPECT_EQ(pal.ask("GEM;dan@x.org;<ET>"), "GER;dan@x.org;Dan;Bern;127.0.0.1;2010;");
    // Pal logins are online for lookups, not in the directory's list.
    EXPECT_EQ(dir.ask("LS1<ET>"), "LS1;1;1;0;Dan;Bern;127.0.0.1;;0;NO;NO;1;2010;");

    eve.reset();
    EXPECT_EQ(askUntil(pal, "GEM;eve@x.org;<ET>", "GER;eve@x.org;;;0.0.0.0;0;"),
              "GER;eve@x.org;;;0.0.0.0;0;");
}

TEST(ServerDirectory, AnEmailAddressBelongsToTheIdThatClaimedItFirst)
{
    TestServer server;
    ASSERT_TRUE(server.running()) << server.error().toStdString();
    const qint32 anaId = newId(server), eveId = newId(server), carlId = newId(server);
    ASSERT_TRUE(anaId && eveId && carlId);
    // Somebody without an ID comes first with Carl's address, not yet claimed: let in.
    Client early(server.directoryPort());
    logIn(early, loginLine(-1, "Early", "carl@x.org", "", "", 0, true, 2000));
    Client ana(server.directoryPort()), carl(server.directoryPort());
    logIn(ana, loginLine(anaId, "Ana", "ana@example.org", "Porto", "", 0, true, 2004));
    logIn(carl, loginLine(carlId, "Carl", "Carl@x.org", "", "", 0, false, 2008));
    const QByteArray anaFound = "GER;ana@example.org;Ana;Porto;127.0.0.1;2004;";

    const QByteArray notHers = "Login refused: this e-mail address is registered to another user.;";
    const qint32 neverIssued = anaId % 1000000 + 1;
    ASSERT_TRUE(neverIssued != eveId && neverIssued != carlId);
    const QByteArray unknown = "Login refused: this server never issued the user ID " +
                               QByteArray::number(neverIssued) + ".;";
    struct Case {
        const char *what;
        bool pal;
        qint32 id;
        const char *email;
        QByteArray answer; // empty: let in
    };
    const Case cases[] = {
        {"no ID", false, -1, "ana@example.org", "BSY;" + notHers},
        {"another ID", false, eveId, "ANA@Example.org", "BSY;" + notHers},
        {"another ID, pal", true, eveId, "ana@example.org", "MSG;" + notHers},
        {"no ID, pal", true, -1, "ana@example.org", "MSG;" + notHers},
        {"never issued", false, neverIssued, "eve@x.org", "BSY;" + unknown},
        {"never issued, pal", true, neverIssued, "eve@x.org", "MSG;" + unknown},
        {"her own ID again", false, anaId, "ana@example.org", ""},
    };
    std::vector<std::unique_ptr<Client>> kept;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto eve = std::make_unique<Client>(c.pal ? server.palPort() : server.directoryPort());
        const QByteArray login =
            loginLine(c.id, "Eve Evil", c.email, "", "", c.pal ? 3 : 0, true, 2040);
        if (c.answer.isEmpty()) {
            logIn(*eve, login);
            kept.push_back(std::move(eve));
            continue;
        }
        EXPECT_EQ(eve->ask(login + (c.pal ? "GEM;ana@example.org;<ET>" : "INT<ET>")), c.answer);
        EXPECT_TRUE(eve->closedByServer());
    }
    // Only Ana and whoever logs in with her ID are listed and found; Carl's claim put out the
    // one who had his address before.
    const QByteArray anaEntry = QByteArray::number(anaId) + ";Ana;Porto;127.0.0.1;;0;NO;NO;1;2004;";
    EXPECT_EQ(ana.ask("LS1<ET>"), "LS1;3;2;" + anaEntry + QByteArray::number(anaId) +
                                      ";Eve Evil;;127.0.0.1;;0;NO;NO;1;2040;");
    kept.clear();
    EXPECT_EQ(askUntil(ana, "GEM;ana@example.org;<ET>", anaFound), anaFound);
    EXPECT_EQ(ana.ask("GEM;carl@x.org;<ET>"), "GER;carl@x.org;Carl;;127.0.0.1;2008;");
    EXPECT_EQ(early.ask("LS1<ET>INT<ET>"), Welcome) << "out, and no longer answered";
}

// The same checks on any database: IDs in range, drawn at random, never twice, across a
// restart, and between two servers on one database; an address claimed on one server is refused
// to another user on the other, until the operator frees it.
void checkIdsAndOwners(const QString &database)
{
    QList<qint32> ids;
    {
        TestServer server({}, database);
        ASSERT_TRUE(server.running()) << server.error().toStdString();
        ids << newIds(server, 3);
    }
    TestServer first({}, database), second({}, database);
    ASSERT_TRUE(first.running() && second.running());
    for (int i = 0; i < 3; ++i)
        ids << newIds(first, 1) << newIds(second, 1);
    ASSERT_EQ(ids.size(), 9);
    EXPECT_EQ(QSet<qint32>(ids.begin(), ids.end()).size(), ids.size()) << "an ID came twice";
    for (qint32 id : ids) {
        EXPECT_GE(id, 1);
        EXPECT_LE(id, 1000000);
    }
    // Nine IDs drawn from a million are in order, or within 100,000, about once in 10^5 runs.
    EXPECT_FALSE(std::is_sorted(ids.begin(), ids.end()));
    const auto [low, high] = std::minmax_element(ids.begin(), ids.end());
    EXPECT_GT(*high - *low, 100000);

    const QString email = QStringLiteral("ana%1@x.org").arg(ids[0]); // new in every run
    Client ana(first.directoryPort()), eve(second.directoryPort());
    logIn(ana, loginLine(ids[0], "Ana", email, "", "", 0, true, 2000));
    EXPECT_EQ(eve.ask(loginLine(ids[1], "Eve", email.toUpper(), "", "", 0, true, 2000)),
              "BSY;Login refused: this e-mail address is registered to another user.;");

    IdStore store;
    QString error;
    ASSERT_TRUE(store.open(database, &error)) << error.toStdString();
    EXPECT_GE(store.issuedCount(), 9);
    EXPECT_EQ(store.releaseEmail(email), ids[0]);
    EXPECT_EQ(store.emailOwner(email), 0);
}

TEST(ServerDirectory, ReachChecksConnectBackToTheAsker)
{
    ServerConfig config;
    config.reachChecksPerAddressPerHour = 3;
    TestServer server(config);
    ASSERT_TRUE(server.running()) << server.error().toStdString();
    // A port that takes connections, and one that was free a moment ago.
    const quint16 open = freePortPair(), closed = freePortPair();
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(open);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(listener, 4), 0);

    Client asker(server.directoryPort()); // no login needed
    EXPECT_EQ(asker.ask("RCK;" + QByteArray::number(open) + ";<ET>"),
              "RCK;" + QByteArray::number(open) + ";YES;");
    EXPECT_EQ(asker.ask("RCK;" + QByteArray::number(closed) + ";<ET>"),
              "RCK;" + QByteArray::number(closed) + ";NO;");
    EXPECT_FALSE(asker.ask("RCK;-5;<ET>RCK;junk;<ET>", 300)); // no port: no answer
    // The third check is the address's last for a while; the fourth goes unanswered.
    EXPECT_TRUE(asker.ask("RCK;" + QByteArray::number(open) + ";<ET>"));
    EXPECT_FALSE(asker.ask("RCK;" + QByteArray::number(open) + ";<ET>", 300));
    ::close(listener);
}

TEST(ServerPal, IdsAndOwnersOnSqlite)
{
    QTemporaryDir folder;
    checkIdsAndOwners(folder.filePath("ids.db"));
}

TEST(ServerPostgres, IdsAndOwners)
{
    const QString url = qEnvironmentVariable("OVELA_TEST_POSTGRES_URL");
    if (url.isEmpty())
        GTEST_SKIP() << "OVELA_TEST_POSTGRES_URL is not set; run this test through "
                        "server/tests/with-postgres.sh to have a PostgreSQL server";
    checkIdsAndOwners(url);
}

TEST(ServerConfig, NoticesServersRedirectAndFullServers)
{
    QTemporaryDir folder;
    const QString path = folder.filePath("server.ini");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[server]\n"
               "welcome = \"Hi; all, welcome\"\n"
               "max_users = 1\n"
               "busy_text = Full, sorry\n"
               "[messages]\n"
               "10 = Second\n"
               "2 = First, with a comma\n"
               "[servers]\n"
               "a = dir1.example:2020 Main one\n"
               "b = dir2.example\n"
               "[redirect]\n"
               "host = dir3.example\n"
               "port = 2030\n"
               "text = Closer to you\n"
               "[pal]\n"
               "max_users = 1\n"
               "move_host = pal2.example\n"
               "move_port = 2016\n"
               "new_ids_per_address_per_hour = 1\n");
    file.close();
    ServerConfig config;
    QString error;
    ASSERT_TRUE(loadConfig(path, &config, &error)) << error.toStdString();
    TestServer server(config);
    ASSERT_TRUE(server.running()) << server.error().toStdString();

    Client ann(server.directoryPort());
    ASSERT_TRUE(ann.send(loginLine(-1, "Ann", "ann@x.org", "", "", 0, true, 2000) + "INT<ET>"));
    const QByteArray expected[] = {
        "VCL;dir1.example;2020;Main one;dir2.example;2010;;", "MSG;First, with a comma;",
        "MSG;Second;", "RDM;;dir3.example;2030;Closer to you;", "INT;Hi, all, welcome;"};
    for (const QByteArray &line : expected)
        EXPECT_EQ(ann.line(), line);
    Client bo(server.directoryPort());
    EXPECT_EQ(bo.ask(loginLine(2, "Bo", "bo@x.org", "", "", 0, true, 2000)), "BSY;Full, sorry;");
    EXPECT_TRUE(bo.closedByServer());

    // The pal server: one login at a time, one new ID per address and hour; the rest move on.
    Client pal1(server.palPort()), pal2(server.palPort()), pal3(server.palPort());
    const QByteArray id = pal1.ask("RSN;<ET>").value_or("");
    ASSERT_TRUE(id.startsWith("NSN;"));
    EXPECT_EQ(pal2.ask("RSN;<ET>"), "BSY;pal2.example;2016;");
    EXPECT_TRUE(pal2.closedByServer());
    ASSERT_TRUE(pal1.send(
        loginLine(id.mid(4).chopped(1).toInt(), "Pat", "pat@x.org", "", "", 3, false, 2000)));
    EXPECT_EQ(pal1.ask("GEM;pat@x.org;<ET>"), "GER;pat@x.org;Pat;;127.0.0.1;2000;");
    EXPECT_EQ(pal3.ask(loginLine(2, "Quin", "q@x.org", "", "", 3, false, 2000)),
              "BSY;pal2.example;2016;");

    // A wrong value is named.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[limits]\nlogin_seconds = soon\n");
    file.close();
    EXPECT_FALSE(loadConfig(path, &config, &error));
    EXPECT_TRUE(error.contains("login_seconds")) << error.toStdString();
    EXPECT_FALSE(loadConfig(folder.filePath("missing.ini"), &config, &error));
}

TEST(ServerConfig, DatabaseUrls)
{
    struct Case {
        QString url, driver, path, host, user, password, name, options;
        int port;
    };
    const Case cases[] = {
        {"postgresql://ovela:se%40cret@db.example:5433/dir?sslmode=require&connect_timeout=5",
         "QPSQL", "", "db.example", "ovela", "se@cret", "dir", "sslmode=require;connect_timeout=5",
         5433},
        {"postgres://localhost/dir", "QPSQL", "", "localhost", "", "", "dir", "", -1},
        {"sqlite:///var/lib/ovela/ids.db", "QSQLITE", "/var/lib/ovela/ids.db", "", "", "", "", "",
         -1},
        {"/srv/ids.db", "QSQLITE", "/srv/ids.db", "", "", "", "", "", -1},
    };
    for (const Case &c : cases) {
        DatabaseTarget t;
        QString error;
        ASSERT_TRUE(parseDatabaseUrl(c.url, &t, &error)) << error.toStdString();
        EXPECT_EQ(t.driver, c.driver) << c.url.toStdString();
        EXPECT_EQ(t.path, c.path) << c.url.toStdString();
        EXPECT_EQ(t.host, c.host) << c.url.toStdString();
        EXPECT_EQ(t.user, c.user) << c.url.toStdString();
        EXPECT_EQ(t.password, c.password) << c.url.toStdString();
        EXPECT_EQ(t.name, c.name) << c.url.toStdString();
        EXPECT_EQ(t.options, c.options) << c.url.toStdString();
        EXPECT_EQ(t.port, c.port) << c.url.toStdString();
    }
    DatabaseTarget t;
    QString error;
    EXPECT_TRUE(parseDatabaseUrl("", &t, &error));
    EXPECT_TRUE(t.path.endsWith("/ovela-directory/directory.db")) << t.path.toStdString();
    for (const char *bad : {"mysql://h/db", "postgresql://h", "sqlite://"})
        EXPECT_FALSE(parseDatabaseUrl(bad, &t, &error)) << bad;
}
