// What outlives the server: the user IDs it has handed out and which ID each e-mail address
// belongs to, in an SQL database through Qt SQL. SQLite by default, PostgreSQL for a server that
// shares its IDs with others.
#pragma once

#include <QList>
#include <QString>
#include <QVariant>

#include <optional>

class QSqlQuery;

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
// Opens a Qt SQL connection of this name to the target, on the calling thread (the only one
// that may use it), making an SQLite file's folder when missing.
bool connectDatabase(const DatabaseTarget &target, const QString &connection, QString *error);

class IdStore
{
public:
    IdStore();
    ~IdStore();
    IdStore(const IdStore &) = delete;
    IdStore &operator=(const IdStore &) = delete;

    // Connects (creating the SQLite file and its folder, and the tables, when missing).
    bool open(const QString &url, QString *error);
    void close();

    // An ID from Pal::FirstId to Pal::LastId, drawn at random, that was never handed out before,
    // here or by another server on the same database; 0 when none is left or the database fails.
    qint32 issueId();
    // How many IDs were handed out in all; -1 when the database fails.
    qint64 issuedCount();
    // Whether `id` was handed out; nothing when the database fails.
    std::optional<bool> wasIssued(qint32 id);

    // E-mail addresses belong to the ID that claimed them first. `email` is the key as stored:
    // cleaned and in lower case (Presence::clean). Each answers nothing when the database fails.
    //
    // The ID the address belongs to; 0: nobody's.
    std::optional<qint32> emailOwner(const QString &email);
    // Claims the address for `id` unless it is somebody's already; the owner afterwards.
    std::optional<qint32> claimEmail(const QString &email, qint32 id);
    // Frees the address for whoever claims it next; the ID it belonged to, 0: nobody's.
    std::optional<qint32> releaseEmail(const QString &email);
    struct Binding {
        QString email;
        qint32 id = 0;
        qint64 since = 0; // seconds since 1970
    };
    std::optional<QList<Binding>> bindings(); // by address

private:
    bool reconnect();
    // Runs `sql` with `values`, once more after reconnecting when the connection was lost.
    bool exec(QSqlQuery &q, const QString &sql, const QVariantList &values = {});

    QString m_connection; // the Qt SQL connection's name, one per store
};
