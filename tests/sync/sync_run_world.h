/*
 * Stands in for what surrounds a sync run, so that a test can drive one without a web store or a
 * POS database. connection(), engine() and log() each build a set of hooks for the SyncRun
 * constructor; the hooks that record write into the world's public lists and counters, which the
 * test compares afterwards. Those hooks capture the world's address, so it must stay in place and
 * outlive the run. The switches loginRefused, failingTable and posDatabaseProblem are read at the
 * time of the call, so they may be set after the hooks are built.
 */
#pragma once

#include "mock_cartwire_service.h"
#include "platform/exception.h"
#include "recording_transport.h"
#include "sync/authorization_xml.h"
#include "sync/sync_run.h"
#include "sync/webstore_url.h"

#include <QDomDocument>
#include <QStringList>

namespace qmx::test {

// Everything a run talks to, recorded: the web store behind a mock service, the engine's passes,
// the log and the login counter. Logins succeed unless loginRefused is set.
struct SyncRunWorld {
    SyncRunWorld()
    {
        setting.Username = QStringLiteral("shopowner");
        setting.Password = QStringLiteral("s3cret");
        setting.WebstoreURL = QStringLiteral("127.0.0.1:8443/store/");
        ON_CALL(remote, Authenticate(::testing::_)).WillByDefault([this](const ItemAryElement&) {
            // Counted before the refusal is decided, so refused logins count too.
            ++logins;
            if (loginRefused)
                return ItemAryElement(QStringList{QStringLiteral("N"), QStringLiteral("Bad password")});
            // The account document is the ninth item of an accepted login.
            QStringList accepted{QStringLiteral("Y"), QStringLiteral("Welcome")};
            // Two items grow to eight, the six added ones empty, so the append lands at index 8,
            // the ninth place.
            accepted.resize(8);
            accepted.append(QStringLiteral("<ACCOUNT/>"));
            return ItemAryElement(accepted);
        });
    }

    SyncRunConnection connection()
    {
        return {.setting = setting,
                .remote = remote,
                .channel = transport,
                .urls = urls,
                .authorization = authorization,
                .followUps = {.LoadStoreDataXML =
                                  [](const QString& accountData) {
                                      QDomDocument document;
                                      document.setContent(accountData);
                                      return document;
                                  },
                              .downloadWebOrders = [](int) {},
                              .isRMS = [] { return false; },
                              .DoCommand = [](const QString&) {},
                              .trimWebOrders = [] { return QString(); }},
                .RecordWebStoreAuthenticationResult = [this](bool loggedIn) { loginResults.append(loggedIn); }};
    }

    SyncRunEngine engine()
    {
        return {.DoSyncroniseTable = [this](SyncRun&, const QString& table) {
                    // The name is noted before the failure check, so a table that fails is in
                    // passes as well.
                    passes.append(table);
                    if (table == failingTable)
                        throw EInOutError(QStringLiteral("disk gone"));
                    return true;
                },
                .checkImageXmlChecksum = [this] { passes.append(QStringLiteral("images")); },
                .initItemTableDependencies = [this] { passes.append(QStringLiteral("item dependencies")); },
                .UpdateUnprocessedQuantityCount = [] {},
                .ExecuteHelperIfExists = [this] { ++helperRuns; },
                .interruptDatabase = [] {},
                .recordFailedPass = [this](const QString& table, const QString& message) {
                    // Table customer with the message disk gone is kept as "customer: disk gone".
                    failedPasses.append(table + QStringLiteral(": ") + message);
                },
                .posDatabaseProblem = [this] { return posDatabaseProblem ? posDatabaseProblem() : std::nullopt; },
                .tableWork = {}};
    }

    EngineLog log()
    {
        return {.log = [this](const QString& message, quint32 color) { lines.append({message, color}); },
                .debugLog = [this](const QString& line) { debugLines.append(line); }};
    }

    QStringList errorLines() const
    {
        QStringList errors;
        for (const auto& [message, color] : lines)
            if (color == LogColor::Red)
                errors.append(message);
        return errors;
    }

    TQmxWebstoreSetting setting;
    RecordingTransport transport;
    // Takes setting, as authorization takes tableXML, so each must stay declared after the member
    // it is built from.
    RemoteURLQualifier urls{setting, WebstoreHosts{QStringLiteral("front%1"), QStringLiteral("127.0.0.1")},
                            CommandLine({}), [] { return 1; }};
    QDomDocument tableXML;
    // The last argument is empty, so unlike the authorization that the mail template test builds
    // with world.log().log, this one has no log to write to.
    AuthorizationXml authorization{tableXML,
                                   {[] { return false; }, [](const QString&) { return QList<QVariantMap>(); },
                                    [] { return QStringLiteral("RMS"); }, [] { return QStringLiteral("sqlite"); },
                                    [] { return QStringLiteral("mailtemplates"); }, [] { return QString(); }, [] {}},
                                   {}};
    ::testing::NiceMock<MockCartwireService> remote;
    bool loginRefused = false;
    int logins = 0;
    // Empty by default, which no named table equals, so table passes succeed until a test names
    // one here.
    QString failingTable;
    // What the run is told of the POS database; nothing wrong unless set.
    std::function<std::optional<QString>()> posDatabaseProblem;
    // Holds table names, images and item dependencies together, in the order of the calls.
    QStringList passes;
    QStringList failedPasses;
    // One entry per report, so a missing or repeated report shows in a comparison.
    QList<bool> loginResults;
    int helperRuns = 0;
    QList<QPair<QString, quint32>> lines;
    QStringList debugLines;
};

} // namespace qmx::test
