#pragma once

#include <QByteArray>
#include <QList>

namespace qmx {

// The web store's positional array of byte streams (base64Binary on the wire). Reading past
// the end gives empty bytes.
class ImageData {
public:
    ImageData() = default;
    explicit ImageData(QList<QByteArray> items) : m_items(std::move(items)) {}

    // Appends an empty stream for the caller to fill; the reference holds until the array
    // changes again.
    QByteArray& Add();
    // Appends the stream and returns its index.
    int Add(const QByteArray& stream);
    // The stream at the index; empty bytes for an index outside the array.
    QByteArray Items(int index) const;
    int Count() const { return int(m_items.size()); }
    void Clear() { m_items.clear(); }
    // Raises QmxException for an index outside the array.
    void Delete(int aIndex);
    void Assign(const ImageData& source) { m_items = source.m_items; }

    const QList<QByteArray>& toList() const { return m_items; }
    QList<QByteArray>::const_iterator begin() const { return m_items.cbegin(); }
    QList<QByteArray>::const_iterator end() const { return m_items.cend(); }

private:
    QList<QByteArray> m_items;
};

}  // namespace qmx
