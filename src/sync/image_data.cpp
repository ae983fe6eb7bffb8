/*
 * Keeps byte streams in a list counted from 0, where reading outside the list gives empty bytes
 * but deleting checks the index first.
 */
#include "sync/image_data.h"

#include "sync/positional_array.h"

namespace qmx {

QByteArray& ImageData::Add()
{
    m_items.append(QByteArray());
    return m_items.last();
}

int ImageData::Add(const QByteArray& stream)
{
    m_items.append(stream);
    return Count() - 1;
}

QByteArray ImageData::Items(int index) const
{
    return m_items.value(index);
}

void ImageData::Delete(int aIndex)
{
    checkArrayIndex(aIndex, m_items.size());
    m_items.removeAt(aIndex);
}

}  // namespace qmx
