#include "platform/db/utf8_texts.h"

#include <cstring>

namespace qmx::db {

void Utf8Texts::reserve(const QVariantList& values)
{
    qsizetype room = 0;
    for (const QVariant& value : values) {
        if (!value.isNull() && value.metaType().id() == QMetaType::QString)
            room += m_utf8.requiredSpace(static_cast<const QString*>(value.constData())->size());
    }
    if (m_buffer.size() < room)
        m_buffer.resize(room);
    m_next = m_buffer.data();
}

QByteArrayView Utf8Texts::append(const QString& text)
{
    char* const start = m_next;
    m_utf8.resetState();
    m_next = m_utf8.appendToBuffer(start, text);
    if (m_utf8.hasError()) {
        // A lone surrogate: toUtf8 writes it as '?', the encoder as U+FFFD; neither is longer.
        const QByteArray bytes = text.toUtf8();
        std::memcpy(start, bytes.constData(), size_t(bytes.size()));
        m_next = start + bytes.size();
    }
    return QByteArrayView(start, m_next - start);
}

}  // namespace qmx::db
