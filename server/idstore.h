// What outlives the server: the user IDs it has handed out, in an SQL database through Qt SQL.
// SQLite by default, PostgreSQL for a server that shares its IDs with others.
#pragma once

#include <QString>

// Where the database is: a driver and what it needs to connect.
struct DatabaseTarget {
    QString driver;                              // "QSQLITE" or "QPSQL"
    QString path;                                // SQLite
    QString host, user, password, name, options; // PostgreSQL
    int port = -1;
};
// "postgresql://user:password@host:port/dbname[?option=value&...]" (or "postgres://"),
// "sqlite:///absolute/path", a plain file path, or empty for the default file
// $XDG_DATA_HOME/ovela-directory/directory.db.
bool parseDatabaseUrl(const QString &url, DatabaseTarget *target, QString *error);

class IdStore
{
public:
    IdStore();
    ~IdStore();
    IdStore(const IdStore &) = delete;
    IdStore &operator=(const IdStore &) = delete;

    // Connects (creating the SQLite file and its folder, and the table, when missing).
    bool open(const QString &url, QString *error);
    void close();

    // An ID from Pal::FirstId to Pal::LastId that was never handed out before, here or by
    // another server on the same database; 0 when none is left or the database fails.
    qint32 issueId();
    // How many IDs were handed out in all; -1 when the database fails.
    qint64 issuedCount();

private:
    bool reconnect();

    QString m_connection; // the Qt SQL connection's name, one per store
    qint32 m_next = 0;    // the next candidate; 0: ask the database
};
