/*
 * Builds a table of key names and defaults from the QMX_KEY_TABLE list and looks values up in it,
 * with replacements laid on top. fromRegistry reads one string per table row and hands the map to
 * the constructor, which keeps only the non-empty ones; value then falls back to the table for
 * whatever was not kept.
 */
#include "common/keys.h"

#include "platform/registry.h"

#include <iterator>

namespace qmx {
namespace {

struct KeyEntry {
    Keys::Key key;
    const char* name;
    const char* defaultValue;
};

constexpr KeyEntry kKeyTable[] = {
#define QMX_KEY_ENTRY(id, defaultValue) {Keys::id, #id, defaultValue},
    QMX_KEY_TABLE(QMX_KEY_ENTRY)
#undef QMX_KEY_ENTRY
};

// The enumeration and the table come from the same list, so a key is its table index.
const KeyEntry& entry(Keys::Key key)
{
    return kKeyTable[key];
}

}  // namespace

Keys Keys::fromRegistry()
{
    const RegistryKey registry(RegistryRoot::LocalMachine, registryPath());
    QMap<Key, QString> values;
    for (const KeyEntry& e : kKeyTable)
        values.insert(e.key, registry.readString(QLatin1String(e.name)));
    return Keys(values);
}

QString Keys::registryPath()
{
    return QStringLiteral("Software\\Quillmart Limited\\Qmx Sync\\Keys");
}

Keys::Keys(const QMap<Key, QString>& values)
{
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        if (!it.value().isEmpty())
            m_values.insert(it.key(), it.value());
    }
}

QString Keys::value(Key key) const
{
    // A key absent from m_values was either not given or given empty, and both cases yield the
    // default.
    return m_values.value(key, defaultValue(key));
}

QList<Keys::Key> Keys::all()
{
    QList<Key> keys;
    keys.reserve(std::size(kKeyTable));
    for (const KeyEntry& e : kKeyTable)
        keys.append(e.key);
    return keys;
}

QString Keys::name(Key key)
{
    return QLatin1String(entry(key).name);
}

QString Keys::defaultValue(Key key)
{
    return QLatin1String(entry(key).defaultValue);
}

}  // namespace qmx
