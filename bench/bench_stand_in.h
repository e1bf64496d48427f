// The stand-in backend for the start-up benchmarks: started on loopback with a throw-away
// CA, and the program's backend settings file pointed at it. The including program defines
// LW_BACKEND_PROGRAM, LW_BACKEND_ACCOUNTS and LW_BACKEND_MAKE_CA.
#pragma once

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QThread>

#include <cstdio>

namespace lw::bench {

// The stand-in backend on loopback with a throw-away CA; ended when this goes.
class StandIn {
public:
    // Makes the certificates, launches the server and waits for its state file, whose appearance
    // counts as readiness. `folder` should be fresh, since a state file left from an earlier run
    // would end the wait at once. After a failure the destructor still ends a server that is
    // running.
    bool start(const QString& folder, const QString& content) {
        QProcess ca;
        ca.start(QStringLiteral("bash"), {QStringLiteral(LW_BACKEND_MAKE_CA), folder + QStringLiteral("/tls")});
        if (!ca.waitForFinished(60000) || ca.exitCode() != 0) {
            std::fprintf(stderr, "the test CA could not be made\n");
            return false;
        }
        m_state = folder + QStringLiteral("/state.json");
        const QString tls = folder + QStringLiteral("/tls/");
        // Merged so that the failure message below, which reads a single channel, also shows what
        // the server wrote to standard error.
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(
            QStringLiteral(LW_BACKEND_PROGRAM),
            {QStringLiteral("--content"), content, QStringLiteral("--accounts"), QStringLiteral(LW_BACKEND_ACCOUNTS),
             QStringLiteral("--cert"), tls + "server.pem", QStringLiteral("--key"), tls + "server.key",
             QStringLiteral("--ca"), tls + "ca.pem", QStringLiteral("--state-file"), m_state});
        // Waits at most 600 * 50 ms = 30 s.
        for (int i = 0; i < 600 && !QFile::exists(m_state); ++i) {
            QThread::msleep(50);
            if (m_process.state() == QProcess::NotRunning) {
                break;
            }
        }
        if (!QFile::exists(m_state)) {
            std::fprintf(stderr, "the stand-in backend did not start:\n%s\n", m_process.readAll().constData());
            return false;
        }
        return true;
    }

    // The program's backend settings file for this server: every backend address of the
    // program points at it, the info banner pages too where `bannerPages` says so.
    bool writeSettings(const QString& file, bool bannerPages) const {
        // Needs a start() that succeeded: before that there is no state file to open and the
        // result is false.
        QFile in(m_state);
        if (!in.open(QIODevice::ReadOnly)) {
            return false;
        }
        const QJsonObject state = QJsonDocument::fromJson(in.readAll()).object();
        QString anonymous;
        QString anonymousPassword;
        // If several accounts are marked anonymous the last one is used; with none, both values
        // stay empty.
        for (const auto& entry : state.value(QStringLiteral("accounts")).toArray()) {
            const QJsonObject account = entry.toObject();
            if (account.value(QStringLiteral("anonymous")).toBool()) {
                anonymous = account.value(QStringLiteral("username")).toString();
                anonymousPassword = account.value(QStringLiteral("password")).toString();
            }
        }
        const QString http = state.value(QStringLiteral("http")).toString();
        // The entry is stored as one string, not as a nested JSON object. Passing all values in a
        // single arg() call keeps a percent sign inside one of them from being taken for a
        // placeholder, and %5 fills both addresses.
        const QString environment =
            QStringLiteral(
                "{VORN_CLIENT_ID: %1, VORN_CLIENT_SECRET: %2, ANONYMOUS_USER_NAME: %3, "
                "ANONYMOUS_USER_PASSWORD: %4, VORN_TAC_URL: %5, VORN_AUTH_URL: %5}")
                .arg(state.value(QStringLiteral("clientId")).toString(),
                     state.value(QStringLiteral("clientSecret")).toString(), anonymous, anonymousPassword, http);
        const QString asset = state.value(QStringLiteral("assetHost")).toString();
        QJsonObject entries;
        entries.insert(QStringLiteral("VornProduction"), environment);
        entries.insert(QStringLiteral("VornStaging"), environment);
        entries.insert(QStringLiteral("VornProductionAssetUri"), asset);
        entries.insert(QStringLiteral("VornStagingAssetUri"), asset);
        // Left out altogether when not wanted, rather than set to an empty address.
        if (bannerPages) {
            entries.insert(QStringLiteral("BannerPagesHost"), asset);
        }
        QJsonObject settings;
        settings.insert(QStringLiteral("entries"), entries);
        settings.insert(QStringLiteral("caFile"), state.value(QStringLiteral("caFile")));
        QFile out(file);
        // write() returns -1 on failure, so success means that the file opened and took some
        // bytes.
        return out.open(QIODevice::WriteOnly) && out.write(QJsonDocument(settings).toJson()) > 0;
    }

    // Asks the server to end, and kills it if it has not done so within 5 s. The wait after the
    // kill matters because a QProcess should not be destroyed while its child is still running.
    ~StandIn() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(5000)) {
                m_process.kill();
                m_process.waitForFinished();
            }
        }
    }

private:
    QProcess m_process;
    // Path of the server's state file, set by start() and read by writeSettings().
    QString m_state;
};

}  // namespace lw::bench
