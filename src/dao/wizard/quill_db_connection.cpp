#include "dao/wizard/quill_db_connection.h"

#include "platform/db/connection_string.h"

namespace qmx {

void TQuillDBConnection::open()
{
    if (isOpen())
        return;
    db::Connection::open();
    if (m_afterConnect)
        m_afterConnect();
}

bool TQuillDBConnection::isMSSQL() const
{
    return GetConnectionStringValue(QStringLiteral("Provider")).trimmed().toUpper().startsWith(QLatin1String("SQLOLEDB"));
}

QString TQuillDBConnection::SafeConnectionString() const
{
    return db::maskConnectionString(connectionString());
}

QString TQuillDBConnection::GetConnectionStringValue(const QString& strKey) const
{
    return db::connectionStringValue(connectionString(), strKey);
}

}  // namespace qmx
