/*
 * A poll probes the connection, reads the due rows and turns each into a mail request that a send
 * worker posts, until the worker limit is reached. The worker later calls back into the engine,
 * which writes the outcome to the row and retires the worker. A row and its worker are tied
 * together only by the worker's number in maillasthandler, so that number must be stored before
 * the outcome arrives. The queue dataset is shared by the reading, looping and rendering steps,
 * and its cursor marks the row in hand.
 */
#include "mail/mail_engine.h"

#include "common/xml_helpers.h"
#include "config/store_address.h"
#include "dao/dao_base.h"
#include "foundation/app_debugger.h"
#include "foundation/string_helpers.h"
#include "mail/mail_request.h"
#include "platform/db/command.h"
#include "platform/db/connection.h"
#include "platform/db/database_error.h"
#include "platform/exception.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

namespace qmx {
namespace {

const QString kRmsStoreSQL = QStringLiteral("SELECT * FROM Configuration");
const QString kPos2009StoreSQL = QStringLiteral(
    "SELECT TOP 1 Name as StoreName,Address1 as StoreAddress1, Address2 as StoreAddress2, City as StoreCity, State "
    "as StoreState, Zip as StoreZip,  Country as StoreCountry, Phone as StorePhone, Fax as StoreFax, Email as "
    "StoreEmail   FROM store ");
constexpr int kMinCcEntryLength = 5;

}  // namespace

// The back-off takes its clock from m_env, not from the moved-from parameter, so m_env has to stay
// declared ahead of m_lockBackOff.
MailEngine::MailEngine(db::Connection& connection, TQuillSyncDAOBase& dao, TqmAppDebugger& debugger,
                       Environment environment)
    : m_connection(connection),
      m_dao(dao),
      m_debugger(debugger),
      m_env(std::move(environment)),
      m_lockBackOff(m_env.steadyNow),
      qryQueue(connection),
      qryStore(connection),
      m_renderer(connection, dao, [this](const QString& message, quint32 color) { Log(message, color); })
{
}

MailEngine::~MailEngine()
{
    // SetTerminating calls Removeme before it returns, and Removeme takes the worker out of
    // MailThreads; that is what shortens the list and ends the loop.
    while (!MailThreads.empty())
        MailThreads.back()->SetTerminating();
}

TQuillDBType MailEngine::getDatabaseType()
{
    return m_dao.getDatabaseType();
}

void MailEngine::SetConnected(bool value)
{
    if (!value)
        return;
    // Closed first, because the command text is about to be replaced and the dataset may still be
    // open from an earlier connect.
    qryStore.close();
    switch (getDatabaseType()) {
    case TQuillDBType::dbRMS:
        qryStore.setCommandText(kRmsStoreSQL);
        break;
    case TQuillDBType::dbPOS2009:
        qryStore.setCommandText(kPos2009StoreSQL);
        break;
    // For this kind the text comes from the DAO, and the flag makes ParseMail read the store again
    // for each batch. The two fixed queries are read once per connect.
    case TQuillDBType::dbUnknown:
        qryStore.setCommandText(m_dao.getQmxMailStoreSQL());
        bStoreQueryisDynamic = true;
        break;
    }
    // A failed store query is only logged, so the queue is still read and mail can go out with the
    // store dataset closed.
    try {
        if (!qryStore.commandText().isEmpty())
            qryStore.open();
    } catch (const std::exception& e) {
        Log(QStringLiteral("Store query failed: ") + exceptionMessage(e), LogColor::Red);
    }
    CheckQueue();
}

// Reopening puts the cursor on the first row and picks up changes made since the last read.
// CheckQueue and ParseMail use it on the shared queue dataset, SetMailRetryDetails on a dataset of
// its own.
void MailEngine::openQueue(db::Dataset& dataset)
{
    dataset.close();
    dataset.setCommandText(m_dao.getMailerQuerySQL());
    dataset.setParameter(QStringLiteral("Status"), kStatusFinal);
    dataset.setParameter(QStringLiteral("NumRetries"), kMaxRetries);
    dataset.open();
}

bool MailEngine::CheckQueue()
{
    if (!m_connection.isOpen())
        return false;
    try {
        // Written before the read, so the debug log shows a read that waits or fails too.
        m_debugger.debug(QStringLiteral("Using Mailer Query: ") + m_dao.getMailerQuerySQL(), 1);
        openQueue(qryQueue);
        // Ended before the after-open step, since the first successful read starts a poll from
        // there and a back-off still in force would turn that poll away.
        m_lockBackOff.end();
        qryQueueAfterOpen();
        Log(QStringLiteral("Checking Mail Queue: %1 items").arg(qryQueue.recordCount()));
        // On the first successful read a whole poll has already run inside qryQueueAfterOpen and
        // may have reopened this dataset, so the count is that of the latest read.
        return qryQueue.recordCount() > 0;
    } catch (const db::EStatementTimedOut& e) {
        // The time-out has its own handler ahead of the general one because it must also start the
        // back-off; other read errors are logged and the next poll tries again.
        queueLocked(e);
        return false;
    } catch (const std::exception& e) {
        Log(QStringLiteral("Checking Mail Queue: EXCEPTION: ") + exceptionMessage(e), LogColor::Red);
        return false;
    }
}

void MailEngine::qryQueueAfterOpen()
{
    if (!m_enabled)
        SetMailerEnabled();
}

void MailEngine::SetMailerEnabled()
{
    // Set before the poll below: that poll calls CheckQueue, which comes back to qryQueueAfterOpen
    // and would start another poll without end if the flag were still false.
    m_enabled = true;
    m_busy = false;
    if (m_env.startPollTimer)
        m_env.startPollTimer();
    Log(QStringLiteral("MailEngine is running ..."), LogColor::Blue);
    // The first poll runs at once instead of one timer interval later.
    MailTimerTimer();
}

void MailEngine::MailTimerTimer()
{
    // Workers that reported since the last poll are destroyed here, outside their own handlers.
    // Each destructor waits for its thread to end.
    m_finished.clear();
    // Between the steps of a run, or while another program holds the lock, every statement
    // would wait the whole time-out on the window's thread.
    if (!m_connection.isOpen() || runUnderWay() || m_lockBackOff.holds())
        return;
    try {
        // The probe finds a dead connection before the queue is read. CheckQueue catches its own
        // errors and returns false, so without the probe a lost connection would look like an
        // empty queue.
        db::Command probe(m_connection);
        probe.setText(m_dao.connectionPresentSQL());
        probe.execute();
        if (CheckQueue())
            ProcessNextMessage();
    } catch (const db::EStatementTimedOut& e) {
        // The connection is sound; only the lock is in the way.
        queueLocked(e);
    } catch (const std::exception&) {
        // Once closed, the connection makes later polls return at the first test until it is
        // opened again.
        m_connection.close();
        Log(QStringLiteral("Disconnected .. trying to reconnect .."), LogColor::Red);
    }
}

void MailEngine::SyncFinished()
{
    // Nothing is read here; lifting the back-off lets the next timer tick do it.
    m_lockBackOff.end();
}

void MailEngine::queueLocked(const db::EStatementTimedOut& e)
{
    m_lockBackOff.start();
    Log(QStringLiteral("The mail queue could not be read: the database is locked (%1). It is read again after the "
                       "next synchronization or in %2 minutes.")
            .arg(exceptionMessage(e))
            .arg(QueueLockBackOff::kLongest.count()),
        LogColor::Red);
}

void MailEngine::ProcessNextMessage()
{
    if (m_busy)
        return;
    m_busy = true;
    // The guard clears the flag even when ParseMail throws, which it can when the queue cannot be
    // reopened; otherwise no later poll would send anything.
    const auto done = qScopeGuard([this] { m_busy = false; });
    if (qryQueue.isOpen())
        ParseMail();
}

void MailEngine::ParseMail()
{
    openQueue(qryQueue);
    if (qryQueue.eof())
        return;
    if (qryStore.isOpen() && bStoreQueryisDynamic) {
        // Reopened so that the mails of this batch show the store data as it is now.
        qryStore.close();
        qryStore.open();
    }
    Log(QStringLiteral("%1 item(s) in the mail queue").arg(qryQueue.recordCount()));
    // The limit counts workers still live from earlier polls: with one of them running, just one
    // more row is dispatched. Rows left over wait for a later poll.
    for (; !qryQueue.eof() && liveWorkers() < MAX_THREADS; qryQueue.next()) {
        const quint32 handler = quint32(qryQueue.field(QStringLiteral("maillasthandler")).asInt64());
        // The row is passed over while its worker is still sending, which prevents a second copy.
        // A number without a live worker, such as one left by an earlier run of the program, does
        // not block the row.
        if (handler != 0 && !ThreadNotALreadyActive(handler))
            continue;
        if (!dispatchCurrentRow())
            return;
    }
}

bool MailEngine::dispatchCurrentRow()
{
    // Directories in the stored name are dropped: "sub/receipt.xml" is looked up as "receipt.xml"
    // in the template directory.
    const QString templateFile = QFileInfo(qryQueue.field(QStringLiteral("mailtemplate")).asString()).fileName();
    const QString templatePath = QDir(m_env.templateDir()).filePath(templateFile);
    if (templateFile.isEmpty() || !QFileInfo(templatePath).isFile()) {
        Log(QStringLiteral("Error locating template file ") + templateFile + QStringLiteral(" - file not found"),
            LogColor::Red);
        // True lets the loop go on, so a missing template does not hold up the rows behind it.
        return true;
    }
    try {
        QFile file(templatePath);
        if (!file.open(QIODevice::ReadOnly))
            throw QmxException(templatePath + QStringLiteral(": ") + file.errorString());
        XmlParseResult parsed = parseXmlDocument(file.readAll(), xmlReadOptions(XmlSource::Outside));
        if (!parsed.ok())
            throw QmxException(templateFile + QStringLiteral(" is not well-formed XML: ") + parsed.error);
        const QDomElement root = parsed.document.documentElement();
        const qint64 mailId = qryQueue.field(QStringLiteral("mailid")).asInt64();
        const QString orderNumber = qryQueue.field(QStringLiteral("Comment")).asString();
        const QString variables = qryQueue.field(QStringLiteral("mailvariables")).asString();

        if (!ProcessWeborderXML(qryQueue.field(QStringLiteral("Data")).asString())) {
            Log(QStringLiteral("Invalid XML in WebOrder: ") + orderNumber, LogColor::Red);
            // An unreadable order counts as an attempt: the retry count rises and the next try is
            // put off, with 0 as handler because no worker has the row.
            SetMailRetryDetails(mailId, 0);
            return true;
        }
        // This must precede every render call below. The renderer gets pointers to the datasets,
        // so the queue cursor has to stay on this row until the body is rendered.
        m_renderer.setSources({.orderSummary = &qryQueue,
                               .store = &qryStore,
                               .variables = mailVariables(variables),
                               .order = WebOrder.documentElement(),
                               .templateName = templateFile});
        Log(QStringLiteral("Processing %1").arg(orderNumber));

        MailRequest request;
        request.fileName = templateFile;
        request.order = orderNumber;
        request.variables = variables;
        const QDomElement description = root.firstChildElement(QStringLiteral("DESCRIPTION"));
        request.name = description.isNull() ? QStringLiteral("Unknown") : trimBlanks(description.text());
        const QDomElement headers = root.firstChildElement(QStringLiteral("HEADERS"));
        // Without a HEADERS element the first header is null and the loop does not run. A repeated
        // type overwrites the earlier value, except additionalrecipient, which collects one blind
        // copy per header.
        for (QDomElement header = headers.firstChildElement(QStringLiteral("HEADER")); !header.isNull();
             header = header.nextSiblingElement(QStringLiteral("HEADER"))) {
            const QString type = header.attribute(QStringLiteral("TYPE")).toLower();
            const QString value = m_renderer.renderText(header);
            if (type == QStringLiteral("subject"))
                request.subject = value;
            else if (type == QStringLiteral("fromname"))
                request.fromName = value;
            else if (type == QStringLiteral("fromaddress"))
                request.fromAddress = value;
            else if (type == QStringLiteral("toname"))
                request.toName = value;
            else if (type == QStringLiteral("toaddress"))
                request.toAddress = value;
            else if (type == QStringLiteral("additionalrecipient"))
                request.blindCopies.append(value);
        }

        if (!m_renderer.assertShouldSendEmail(root.firstChildElement(QStringLiteral("ASSERTSQL")))) {
            Log(QStringLiteral("Mail assertion returned false - mail will NOT be sent!"));
            Docommand(QStringLiteral("UPDATE quillbay_mailer SET maillaststatus=%1,maillasthandler=0 WHERE mailid=%2")
                          .arg(kStatusFinal)
                          .arg(mailId));
            // The row is closed with the final status although nothing was sent. False also ends
            // this batch, and the remaining rows wait for the next poll.
            return false;
        }

        QDomElement body = root.firstChildElement(QStringLiteral("BODY"));
        // QDomElement is a shared handle, so whatever this changes in the element is there when
        // renderText reads the body further down.
        m_renderer.renderSqlBlocks(body);
        // An address rendered from the template wins; the row's own recipient is the fallback.
        if (request.toAddress.isEmpty())
            request.toAddress = qryQueue.field(QStringLiteral("mailto")).asString();
        Log(QStringLiteral("Mail Recipients: %1").arg(request.toAddress));
        for (const QString& entry : fromCommaText(m_env.ccList())) {
            if (entry.size() >= kMinCcEntryLength)
                request.blindCopies.append(entry);
        }
        request.body = m_renderer.renderText(body);

        auto worker = std::make_unique<TMailSendThread>(
            request.name, [this](const QString& message, quint32 color) { Log(message, color); },
            [this](quint32 threadId, int statusCode, const QString& name) { Removeme(threadId, statusCode, name); },
            m_env.post);
        TMailSendThread& sending = *worker;
        // The engine owns the worker from here on. The reference stays valid because the move
        // passes on the pointer, not the object.
        MailThreads.push_back(std::move(worker));
        const QString domain =
            WebOrder.documentElement().attribute(QStringLiteral("domain"), QStringLiteral("127.0.0.1"));
        // The rule gives the bare domain "/store/" and keeps a domain typed with a scheme or a
        // final slash from naming no store.
        const QUrl url(m_env.qualifyRemoteURL(QStringLiteral("go/mailengine/"), ParseWebstoreURL(domain)));
        sending.Execute(url, mailRequestBody(mailRequestDocument(request), m_env.secret));
        // The attempt is counted at dispatch, not on failure. Removeme finds the row by this
        // number, so it has to be stored before the worker's reply is handled.
        SetMailRetryDetails(mailId, sending.threadId());
    } catch (const std::exception& e) {
        // The error ends this row only; the loop goes on with the next one.
        Log(QStringLiteral("Mail Engine: ERROR: Caught exception - %1").arg(exceptionMessage(e)), LogColor::Red);
    }
    return true;
}

// Merges the row's NAME=value lines with the table properties, which take precedence. With the
// lines "Color=red" and "Size=L", an empty property "color" removes the first, and a property
// "SIZE" with a value replaces the second by its own line; a property that matches no line is
// appended.
QStringList MailEngine::mailVariables(const QString& lines) const
{
    QStringList variables = lines.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (QString& line : variables) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    }
    if (!m_env.tableProperties)
        return variables;
    for (const TableProperty& property : m_env.tableProperties()) {
        const auto existing = std::find_if(variables.begin(), variables.end(), [&](const QString& line) {
            // Just the part before the first "=" is compared, so a value may itself contain that
            // sign.
            return line.section(QLatin1Char('='), 0, 0).compare(property.name, Qt::CaseInsensitive) == 0;
        });
        if (property.value.isEmpty()) {
            if (existing != variables.end())
                variables.erase(existing);
        } else if (existing != variables.end()) {
            *existing = property.line();
        } else {
            variables.append(property.line());
        }
    }
    return variables;
}

bool MailEngine::ProcessWeborderXML(const QString& data)
{
    // Cleared before any test, so a row with a bad order can never be rendered with the order of
    // the row before it.
    WebOrder.clear();
    if (data.size() <= 2)
        return false;
    XmlParseResult parsed = parseXmlDocument(data, xmlReadOptions(XmlSource::Outside));
    if (!parsed.ok())
        return false;
    WebOrder = parsed.document;
    return true;
}

void MailEngine::SetMailRetryDetails(qint64 mailId, quint32 threadId)
{
    try {
        // A separate dataset leaves the cursor of qryQueue alone, which the loop in ParseMail is
        // still walking. A row that is no longer due is not found and stays unchanged.
        db::Dataset due(m_connection);
        openQueue(due);
        if (!due.locate(QStringLiteral("mailid"), mailId))
            return;
        const qint64 retries = due.field(QStringLiteral("mailretries")).asInt64();
        // The stored time lies ahead: a row with 2 retries handled at 10:00 gets 3 retries and
        // 10:15.
        Docommand(QStringLiteral("UPDATE quillbay_mailer SET maillasthandler=%1, mailretries=%2, maillastretry=%3 "
                                 "WHERE mailid=%4")
                      .arg(threadId)
                      .arg(retries + 1)
                      .arg(m_dao.formatDate(m_env.now().addSecs(RETRY_DELAY * 60)))
                      .arg(mailId));
    } catch (const std::exception& e) {
        Log(QStringLiteral("DoCommand Error : ") + exceptionMessage(e), LogColor::Red);
    }
}

void MailEngine::Removeme(quint32 threadId, int statusCode, const QString&)
{
    const auto worker = std::find_if(MailThreads.begin(), MailThreads.end(),
                                     [threadId](const auto& w) { return w->threadId() == threadId; });
    if (worker == MailThreads.end())
        return;
    // Moved, not destroyed, because the call comes from inside the worker. Leaving MailThreads
    // frees its place for the next poll.
    m_finished.push_back(std::move(*worker));
    MailThreads.erase(worker);
    // The row is found by the worker's number, and resetting that to 0 releases it.
    if (!m_env.testMode)
        Docommand(QStringLiteral("UPDATE quillbay_mailer SET maillaststatus=%1,maillasthandler=0 WHERE "
                                 "maillasthandler=%2")
                      .arg(statusCode)
                      .arg(threadId));
    Log(QStringLiteral("Thread %1 finished: %2")
            .arg(threadId)
            .arg(statusCode >= 0 ? QStringLiteral("SUCCESS") : QStringLiteral("FAILURE")));
    // Only a message: the time of the next try was already stored at dispatch.
    if (statusCode < 0)
        Log(QStringLiteral("%1 => Retrying mail in %2 minutes").arg(threadId).arg(RETRY_DELAY));
}

// Errors are logged and reported as false, never thrown. The destructor depends on this, since it
// gets here through Removeme and an exception leaving a destructor ends the program.
bool MailEngine::Docommand(const QString& statement)
{
    try {
        db::Command command(m_connection);
        command.setText(statement);
        command.execute();
        return true;
    } catch (const std::exception& e) {
        Log(QStringLiteral("DoCommand Error : ") + exceptionMessage(e), LogColor::Red);
        return false;
    }
}

void MailEngine::Log(const QString& message, quint32 color)
{
    // Only direct repeats are dropped: A, A, B, A is logged as A, B, A. This keeps polls that find
    // the same count from filling the log.
    if (message != lastLogMessage)
        m_env.logNew(QStringLiteral("Mail Engine: %1").arg(message), color);
    lastLogMessage = message;
}

bool MailEngine::ThreadNotALreadyActive(quint32 threadId) const
{
    // Workers waiting in m_finished are not searched, so a worker stops counting as active as soon
    // as it has reported.
    return std::none_of(MailThreads.begin(), MailThreads.end(),
                        [threadId](const auto& w) { return w->threadId() == threadId; });
}

}  // namespace qmx
