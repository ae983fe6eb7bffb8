/*
 * Hands the stored text and parameters to executeStatement, leaving both set.
 */
#include "platform/db/command.h"

namespace qmx::db {

int Command::execute()
{
    return executeStatement(m_connection, m_text, m_parameters);
}

}  // namespace qmx::db
