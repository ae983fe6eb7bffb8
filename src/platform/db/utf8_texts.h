#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringEncoder>
#include <QVariant>

namespace qmx::db {

// The UTF-8 of the texts of one run of a statement, written one after the other into a buffer
// the database reads in place, instead of a converted copy of each that the driver copies again.
// They stay there until the next run reserves room.
class Utf8Texts {
public:
    // Room for the text (QString) values among the values; the texts of the run before end here.
    void reserve(const QVariantList& values);
    // The text's bytes as QString::toUtf8 gives them, in the room reserved.
    QByteArrayView append(const QString& text);

private:
    QByteArray m_buffer;
    char* m_next = nullptr;
    QStringEncoder m_utf8{QStringConverter::Utf8, QStringConverter::Flag::Stateless};
};

}  // namespace qmx::db
