// The command line and the configuration file.
#include "options.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <QSettings>

#include <algorithm>

namespace
{

std::optional<quint16> portValue(const QString &text, bool allowZero, bool *ok)
{
    const uint value = text.trimmed().toUInt(ok);
    *ok = *ok && value <= 65535 && (allowZero || value > 0);
    return *ok ? std::optional<quint16>(quint16(value)) : std::nullopt;
}

// QSettings reads an unquoted value with commas as a list; a text wants it back whole. A ';'
// would end the text's field on the wire and control characters have no place in one line.
QString textValue(const QSettings &s, const QString &key, const QString &fallback = {})
{
    const QVariant v = s.value(key);
    if (!v.isValid()) return fallback;
    QString text = v.typeId() == QMetaType::QStringList
                       ? v.toStringList().join(QStringLiteral(", "))
                       : v.toString();
    for (QChar &c : text) {
        if (c == QLatin1Char(';'))
            c = QLatin1Char(',');
        else if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = QLatin1Char(' ');
    }
    return text.trimmed();
}

// Keys in the order a person numbers them: 2 before 10, then names alphabetically.
QStringList orderedKeys(const QSettings &s)
{
    QStringList keys = s.childKeys();
    std::stable_sort(keys.begin(), keys.end(), [](const QString &a, const QString &b) {
        bool aNumber = false, bNumber = false;
        const qlonglong x = a.toLongLong(&aNumber), y = b.toLongLong(&bNumber);
        if (aNumber != bNumber) return aNumber;
        return aNumber ? x < y : a < b;
    });
    return keys;
}

} // namespace

CommandLine parseCommandLine(const QStringList &arguments)
{
    CommandLine line;
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("The OVELA directory and pal server: the list of users online, e-mail "
                       "lookups and user IDs."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help and exit."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Show the version and exit."));
    const QCommandLineOption directoryPort(
        QStringLiteral("directory-port"),
        QStringLiteral("Port of the directory (default 2010; 0 picks a free one)."),
        QStringLiteral("N"));
    const QCommandLineOption palPort(
        QStringLiteral("pal-port"),
        QStringLiteral("Port of the pal server (default 2015; 0 picks a free one)."),
        QStringLiteral("N"));
    const QCommandLineOption database(
        QStringLiteral("database"),
        QStringLiteral("postgresql://user:password@host:port/dbname, sqlite:///path or a file "
                       "path (default: an SQLite file under $XDG_DATA_HOME/ovela-directory)."),
        QStringLiteral("URL"));
    const QCommandLineOption config(QStringLiteral("config"),
                                    QStringLiteral("Configuration file (INI, see README.md)."),
                                    QStringLiteral("FILE"));
    const QCommandLineOption logLevel(
        QStringLiteral("log-level"),
        QStringLiteral("The least level logged on stderr: debug, info, warning or error "
                       "(default info)."),
        QStringLiteral("LEVEL"));
    const QCommandLineOption release(
        QStringLiteral("release"),
        QStringLiteral("Free an e-mail address from the user ID that claimed it, so that the "
                       "next login with it claims it, and exit."),
        QStringLiteral("EMAIL"));
    const QCommandLineOption listOwners(
        QStringLiteral("list-owners"),
        QStringLiteral("List the e-mail addresses claimed, with their user IDs, and exit."));
    parser.addOptions(
        {help, version, directoryPort, palPort, database, config, logLevel, release, listOwners});

    if (!parser.parse(arguments)) {
        line.exit = true;
        line.exitCode = 2;
        line.error = QStringLiteral("ovela-directory: ") + parser.errorText() +
                     QStringLiteral("\nTry 'ovela-directory --help'.\n");
        return line;
    }
    if (parser.isSet(help)) {
        line.exit = true;
        line.output = parser.helpText();
        return line;
    }
    if (parser.isSet(version)) {
        line.exit = true;
        line.output = QStringLiteral("ovela-directory " OVELA_VERSION "\n");
        return line;
    }
    auto fail = [&](const QString &message) {
        line.exit = true;
        line.exitCode = 2;
        line.error = QStringLiteral("ovela-directory: ") + message + QLatin1Char('\n');
        return line;
    };
    if (!parser.positionalArguments().isEmpty())
        return fail(QStringLiteral("unexpected argument '%1'.")
                        .arg(parser.positionalArguments().constFirst()));
    bool ok = true;
    if (parser.isSet(directoryPort)) {
        line.directoryPort = portValue(parser.value(directoryPort), true, &ok);
        if (!ok) return fail(QStringLiteral("--directory-port wants a port from 0 to 65535."));
    }
    if (parser.isSet(palPort)) {
        line.palPort = portValue(parser.value(palPort), true, &ok);
        if (!ok) return fail(QStringLiteral("--pal-port wants a port from 0 to 65535."));
    }
    line.database = parser.value(database);
    line.configFile = parser.value(config);
    if (parser.isSet(logLevel)) {
        line.logLevel = Log::levelNamed(parser.value(logLevel));
        if (!line.logLevel)
            return fail(QStringLiteral("--log-level wants debug, info, warning or error."));
    }
    line.releaseEmail = parser.value(release).trimmed();
    if (parser.isSet(release) && line.releaseEmail.isEmpty())
        return fail(QStringLiteral("--release wants an e-mail address."));
    line.listOwners = parser.isSet(listOwners);
    return line;
}

bool loadConfig(const QString &path, ServerConfig *c, QString *error)
{
    const QFileInfo file(path);
    if (!file.isFile() || !file.isReadable()) {
        *error = QStringLiteral("cannot read the configuration file %1").arg(path);
        return false;
    }
    QSettings s(path, QSettings::IniFormat);
    if (s.status() != QSettings::NoError) {
        *error = QStringLiteral("%1 is not a valid INI file").arg(path);
        return false;
    }
    QString bad;
    auto number = [&](const QString &key, int *value, int minimum, int maximum) {
        if (!s.contains(key)) return;
        bool ok = false;
        const int v = s.value(key).toString().trimmed().toInt(&ok);
        if (ok && v >= minimum && v <= maximum)
            *value = v;
        else if (bad.isEmpty())
            bad = QStringLiteral("%1 wants a number from %2 to %3")
                      .arg(key)
                      .arg(minimum)
                      .arg(maximum);
    };
    // Ports sent to clients travel as 16-bit signed numbers: 32767 at most.
    auto port = [&](const QString &key, quint16 *value, bool allowZero, int maximum = 65535) {
        if (!s.contains(key)) return;
        bool ok = false;
        const auto p = portValue(s.value(key).toString(), allowZero, &ok);
        if (ok && *p <= maximum)
            *value = *p;
        else if (bad.isEmpty())
            bad = QStringLiteral("%1 wants a port from 1 to %2").arg(key).arg(maximum);
    };

    s.beginGroup(QStringLiteral("server"));
    port(QStringLiteral("directory_port"), &c->directoryPort, true);
    port(QStringLiteral("pal_port"), &c->palPort, true);
    c->database = textValue(s, QStringLiteral("database"), c->database);
    c->listenAddress = textValue(s, QStringLiteral("listen_address"), c->listenAddress);
    c->welcome = textValue(s, QStringLiteral("welcome"), c->welcome);
    number(QStringLiteral("max_users"), &c->maxUsers, 0, 10000000);
    c->busyText = textValue(s, QStringLiteral("busy_text"), c->busyText);
    s.endGroup();

    s.beginGroup(QStringLiteral("cluster"));
    if (s.contains(QStringLiteral("share_presence"))) {
        const QString v = textValue(s, QStringLiteral("share_presence")).toLower();
        if (v == QLatin1String("yes") || v == QLatin1String("true") || v == QLatin1String("1"))
            c->sharePresence = true;
        else if (v == QLatin1String("no") || v == QLatin1String("false") || v == QLatin1String("0"))
            c->sharePresence = false;
        else if (bad.isEmpty())
            bad = QStringLiteral("share_presence wants yes or no");
    }
    number(QStringLiteral("server_timeout_seconds"), &c->serverTimeoutSeconds, 2, 3600);
    s.endGroup();

    s.beginGroup(QStringLiteral("log"));
    if (s.contains(QStringLiteral("level"))) {
        const auto level = Log::levelNamed(textValue(s, QStringLiteral("level")));
        if (level)
            c->logLevel = *level;
        else if (bad.isEmpty())
            bad = QStringLiteral("level wants debug, info, warning or error");
    }
    number(QStringLiteral("summary_seconds"), &c->summarySeconds, 0, 86400);
    s.endGroup();

    s.beginGroup(QStringLiteral("messages"));
    for (const QString &key : orderedKeys(s)) {
        const QString text = textValue(s, key);
        if (!text.isEmpty()) c->messages << text;
    }
    s.endGroup();

    // One key per server, in key order: "host:port description".
    s.beginGroup(QStringLiteral("servers"));
    for (const QString &key : orderedKeys(s)) {
        const QString text = textValue(s, key);
        const QString address = text.section(QLatin1Char(' '), 0, 0);
        Directory::ServerChoice choice;
        choice.host = address.section(QLatin1Char(':'), 0, 0);
        const uint p = address.section(QLatin1Char(':'), 1).toUInt();
        choice.port = p > 0 && p <= 32767 ? qint16(p) : Directory::DefaultPort;
        choice.description = text.section(QLatin1Char(' '), 1).trimmed();
        if (!choice.host.isEmpty()) c->servers << choice;
    }
    s.endGroup();

    s.beginGroup(QStringLiteral("redirect"));
    if (s.contains(QStringLiteral("host"))) {
        quint16 p = Directory::DefaultPort;
        port(QStringLiteral("port"), &p, false, 32767);
        c->redirect = Directory::Redirect{textValue(s, QStringLiteral("host")), QString::number(p),
                                          textValue(s, QStringLiteral("text"))};
    }
    s.endGroup();

    s.beginGroup(QStringLiteral("pal"));
    number(QStringLiteral("max_users"), &c->maxPalUsers, 0, 10000000);
    number(QStringLiteral("new_ids_per_address_per_hour"), &c->newIdsPerAddressPerHour, 0,
           10000000);
    if (s.contains(QStringLiteral("move_host"))) {
        quint16 p = Pal::DefaultPort;
        port(QStringLiteral("move_port"), &p, false, 32767);
        c->palMove = Pal::Move{textValue(s, QStringLiteral("move_host")), qint16(p)};
    }
    s.endGroup();

    s.beginGroup(QStringLiteral("limits"));
    number(QStringLiteral("login_seconds"), &c->loginSeconds, 1, 86400);
    number(QStringLiteral("connections_per_address"), &c->connectionsPerAddress, 1, 1000000);
    number(QStringLiteral("connections_per_loopback"), &c->connectionsPerLoopback, 0, 1000000);
    number(QStringLiteral("connections_total"), &c->connectionsTotal, 0, 1000000);
    number(QStringLiteral("max_line_bytes"), &c->maxLineBytes, 256, 1024 * 1024);
    number(QStringLiteral("failed_logins_per_address_per_hour"), &c->failedLoginsPerAddressPerHour,
           0, 10000000);
    number(QStringLiteral("reach_checks_per_address_per_hour"), &c->reachChecksPerAddressPerHour, 0,
           10000000);
    number(QStringLiteral("keepalive_idle_seconds"), &c->keepaliveIdleSeconds, 1, 7200);
    number(QStringLiteral("keepalive_interval_seconds"), &c->keepaliveIntervalSeconds, 1, 600);
    number(QStringLiteral("keepalive_probes"), &c->keepaliveProbes, 1, 100);
    s.endGroup();

    if (!bad.isEmpty()) {
        *error = path + QStringLiteral(": ") + bad;
        return false;
    }
    return true;
}

void applyCommandLine(const CommandLine &line, ServerConfig *config)
{
    if (line.directoryPort) config->directoryPort = *line.directoryPort;
    if (line.palPort) config->palPort = *line.palPort;
    if (!line.database.isEmpty()) config->database = line.database;
    if (line.logLevel) config->logLevel = *line.logLevel;
}
