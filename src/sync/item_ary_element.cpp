#include "sync/item_ary_element.h"

#include "sync/positional_array.h"

namespace qmx {

int ItemAryElement::Add(const QString& Value)
{
    m_items.append(Value);
    return Count() - 1;
}

QString ItemAryElement::Items(int index) const
{
    return m_items.value(index);
}

void ItemAryElement::setItems(int index, const QString& value)
{
    checkArrayIndex(index, m_items.size());
    m_items[index] = value;
}

void ItemAryElement::Resize(int count)
{
    m_items.resize(qMax(count, 0));
}

void ItemAryElement::Delete(int aIndex)
{
    checkArrayIndex(aIndex, m_items.size());
    m_items.removeAt(aIndex);
}

int ItemAryElement::IndexOf(const QString& aValue, int aStartFrom) const
{
    return int(m_items.indexOf(aValue, qMax(aStartFrom, 0)));
}

}  // namespace qmx
