#include "dao/wizard/quill_db_connection.h"

#include "platform/db/connection_string.h"
#include "platform/db/connection_target.h"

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
    return db::isSqlServerConnectionString(connectionString());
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
