#include "platform/db/command.h"

namespace qmx::db {

int Command::execute()
{
    QSqlQuery query = runStatement(m_connection, m_text, m_parameters);
    return query.numRowsAffected();
}

}  // namespace qmx::db
