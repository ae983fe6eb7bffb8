#pragma once

#include <QString>
#include <QStringList>

namespace qmx {

// The web store's positional string array. Reading past the end gives the empty text, so a
// reply shorter than its reader expects reads as empty strings.
class ItemAryElement {
public:
    ItemAryElement() = default;
    explicit ItemAryElement(QStringList items) : m_items(std::move(items)) {}

    // Appends the value and returns its index.
    int Add(const QString& Value);
    // The string at the index; the empty text for an index outside the array.
    QString Items(int index) const;
    // Raises QmxException for an index outside the array.
    void setItems(int index, const QString& value);
    int Count() const { return int(m_items.size()); }
    // Grows with empty strings or drops the strings past the count.
    void Resize(int count);
    void Clear() { m_items.clear(); }
    // Raises QmxException for an index outside the array.
    void Delete(int aIndex);
    void Assign(const ItemAryElement& source) { m_items = source.m_items; }
    // The first index from aStartFrom on that holds the value, or -1.
    int IndexOf(const QString& aValue, int aStartFrom = 0) const;

    const QStringList& toStringList() const { return m_items; }
    QStringList::const_iterator begin() const { return m_items.cbegin(); }
    QStringList::const_iterator end() const { return m_items.cend(); }

    bool operator==(const ItemAryElement&) const = default;

private:
    QStringList m_items;
};

}  // namespace qmx
