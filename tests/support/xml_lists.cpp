#include "support/xml_lists.h"

namespace qmx::test {

QByteArray attributeList(int count, const QByteArray& name, const QByteArray& value)
{
    QByteArray list;
    for (int i = 0; i < count; ++i)
        list += ' ' + name + QByteArray::number(i) + "=\"" + value + '"';
    return list;
}

QByteArray prefixList(int count, const QByteArray& prefix)
{
    QByteArray list;
    for (int i = 0; i < count; ++i)
        list += " xmlns:" + prefix + QByteArray::number(i) + "=\"urn:" + prefix + QByteArray::number(i) + '"';
    return list;
}

}  // namespace qmx::test
