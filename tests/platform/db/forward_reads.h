#pragma once

#include "platform/db/database_error.h"
#include "platform/db/dataset.h"
#include "platform/qt_printers.h"

#include <QStringList>
#include <gtest/gtest.h>
#include <string>

namespace qmx::db::test {

// Walks both datasets to their ends, expecting every field of every record to read in `got` as
// in `want`, but for the columns named in `skipped`; the number of records compared.
inline int expectSameRecords(Dataset& got, Dataset& want, const QStringList& skipped = {})
{
    EXPECT_EQ(got.fieldCount(), want.fieldCount());
    int row = 0;
    for (; !want.eof(); want.next(), got.next()) {
        ++row;
        if (got.eof()) {
            ADD_FAILURE() << "the read ends before record " << row;
            return row;
        }
        for (int i = 0; i < want.fieldCount(); ++i) {
            if (skipped.contains(want.fieldInfo(i).name))
                continue;
            const Field expected = want.field(i);
            const Field actual = got.field(i);
            const std::string where = "record " + std::to_string(row) + ", column " + expected.name().toStdString();
            EXPECT_EQ(actual.name(), expected.name()) << where;
            EXPECT_EQ(actual.kind(), expected.kind()) << where;
            EXPECT_EQ(actual.size(), expected.size()) << where;
            EXPECT_EQ(actual.isNull(), expected.isNull()) << where;
            EXPECT_EQ(actual.asString(), expected.asString()) << where;
            EXPECT_EQ(actual.readValue(), expected.readValue()) << where;
        }
    }
    EXPECT_TRUE(got.eof()) << "the read goes on after record " << row;
    return row;
}

// Opens a forward read of the statement; the message it was refused with, or "no error".
inline QString forwardReadError(Connection& connection, CursorLocation location, const QString& sql)
{
    Dataset forward(connection);
    forward.setCursorLocation(location);
    forward.setCommandText(sql);
    try {
        forward.open();
    } catch (const EDatabaseError& e) {
        EXPECT_FALSE(forward.isOpen());
        return e.message();
    }
    return QStringLiteral("no error");
}

}  // namespace qmx::db::test
