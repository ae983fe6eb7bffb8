#include "shell/csv_table_file.h"

#include "dao/sql_session.h"

#include <QSaveFile>

namespace qmx {
namespace {

QString quoted(QString text)
{
    return QLatin1Char('"') + text.replace(QLatin1Char('"'), QLatin1String("\"\"")) + QLatin1Char('"');
}

}  // namespace

bool saveCrlfLines(const QString& path, const QStringList& lines, QString* error)
{
    const QByteArray text = (lines.join(QLatin1String("\r\n")) + QLatin1String("\r\n")).toUtf8();
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) < 0 || !file.commit()) {
        *error = QStringLiteral("%1 cannot be written: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

bool CsvTableFile::save(const QString& path, const SqlRows& rows, const ValueFilter& filter, QString* error)
{
    QStringList lines;
    QStringList header;
    for (const db::FieldInfo& column : rows.columns())
        header.append(quoted(column.name));
    lines.append(header.join(QLatin1Char(',')));
    for (qsizetype row = 0; row < rows.size(); ++row) {
        QStringList fields;
        for (const db::FieldInfo& column : rows.columns()) {
            const db::Field& field = rows.field(row, column.name);
            if (field.isNull()) {
                fields.append(QString());
                continue;
            }
            if (field.kind() == db::FieldKind::Blob) {
                const QByteArray bytes = filter.bytes ? filter.bytes(column.name, field.asBytes()) : field.asBytes();
                fields.append(quoted(QString::fromLatin1(bytes.toBase64())));
            } else {
                fields.append(quoted(filter.text ? filter.text(column.name, field.asString()) : field.asString()));
            }
        }
        lines.append(fields.join(QLatin1Char(',')));
    }
    return saveCrlfLines(path, lines, error);
}

}  // namespace qmx
