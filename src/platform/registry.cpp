#include "platform/registry.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <algorithm>
#include <limits>

namespace qmx {
namespace {
// Keeps a key without values in being; never listed, read or written as a value.
const QString kMarker = QStringLiteral(".exists");

QStringList pathSegments(const QString& keyPath)
{
    return keyPath.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
}

// The spelling the store already uses for a name, matched as the registry matches names.
QString storedSpelling(const QStringList& existing, const QString& name)
{
    for (const QString& e : existing) {
        if (e.compare(name, Qt::CaseInsensitive) == 0)
            return e;
    }
    return name;
}

bool isValueName(const QString& name)
{
    return !name.isEmpty() && !name.contains(QLatin1Char('/'))
           && name.compare(kMarker, Qt::CaseInsensitive) != 0;
}
}  // namespace

// The store behind one key: a QSettings object positioned at the key.
class RegistryKey::Store {
public:
    // names: the path's segments (outside Windows those after "Software").
    Store(RegistryRoot root, const QStringList& names);

    bool exists() const;
    QStringList valueNames() const;
    QStringList subKeyNames() const;
    std::optional<QVariant> value(const QString& name) const;
    bool setValue(const QString& name, const QVariant& value);
    bool removeValue(const QString& name);
    bool markExisting();
    bool removeKey();
    bool sync();

private:
    // Keeps the key after its last value or sub-key went, as the registry does.
    bool keepKey();
    std::optional<QString> storedValueName(const QString& name) const;

    RegistryRoot m_root;
    QStringList m_names;
    std::unique_ptr<QSettings> m_settings;
#ifndef Q_OS_WIN
    bool isOrganisationKey() const { return m_names.size() == 1; }
    QStringList applicationNames() const;
#endif
};

#ifdef Q_OS_WIN
namespace {
std::unique_ptr<QSettings> nativeSettings(RegistryRoot root, const QStringList& names)
{
    const QString hive = root == RegistryRoot::CurrentUser ? QStringLiteral("HKEY_CURRENT_USER\\")
                                                           : QStringLiteral("HKEY_LOCAL_MACHINE\\");
    return std::make_unique<QSettings>(hive + names.join(QLatin1Char('\\')), QSettings::Registry32Format);
}
}  // namespace

RegistryKey::Store::Store(RegistryRoot root, const QStringList& names)
    : m_root(root), m_names(names), m_settings(nativeSettings(root, names))
{
}

bool RegistryKey::Store::exists() const
{
    const auto parent = nativeSettings(m_root, m_names.mid(0, m_names.size() - 1));
    return parent->childGroups().contains(m_names.last(), Qt::CaseInsensitive);
}

QStringList RegistryKey::Store::subKeyNames() const
{
    return m_settings->childGroups();
}

// Writing a value creates the key, which the registry keeps after the value is gone.
bool RegistryKey::Store::markExisting()
{
    m_settings->setValue(kMarker, true);
    if (!sync())
        return false;
    m_settings->remove(kMarker);
    return sync();
}

bool RegistryKey::Store::keepKey()
{
    return true;
}

bool RegistryKey::Store::removeKey()
{
    const auto parent = nativeSettings(m_root, m_names.mid(0, m_names.size() - 1));
    parent->remove(storedSpelling(parent->childGroups(), m_names.last()));
    parent->sync();
    return parent->status() == QSettings::NoError;
}
#else
namespace {
bool isEmptyGroup(const QSettings& settings)
{
    return settings.childKeys().isEmpty() && settings.childGroups().isEmpty();
}

std::unique_ptr<QSettings> iniSettings(RegistryRoot root, const QString& organisation, const QString& application)
{
    const auto scope = root == RegistryRoot::CurrentUser ? QSettings::UserScope : QSettings::SystemScope;
    auto settings = std::make_unique<QSettings>(QSettings::IniFormat, scope, organisation, application);
    // Without this a user key would show the machine's values and the organisation's.
    settings->setFallbacksEnabled(false);
    return settings;
}
}  // namespace

RegistryKey::Store::Store(RegistryRoot root, const QStringList& names)
    : m_root(root), m_names(names),
      m_settings(iniSettings(root, names.at(0), names.size() > 1 ? names.at(1) : QString()))
{
    for (const QString& group : names.mid(2))
        m_settings->beginGroup(storedSpelling(m_settings->childGroups(), group));
}

// Applications of the organisation whose file holds anything.
QStringList RegistryKey::Store::applicationNames() const
{
    const QString organisation = m_names.at(0);
    const QDir folder(QFileInfo(m_settings->fileName()).absolutePath() + QLatin1Char('/') + organisation);
    QStringList names;
    for (const QFileInfo& file : folder.entryInfoList({QStringLiteral("*.ini")}, QDir::Files, QDir::Name)) {
        if (!isEmptyGroup(*iniSettings(m_root, organisation, file.completeBaseName())))
            names.append(file.completeBaseName());
    }
    return names;
}

bool RegistryKey::Store::exists() const
{
    return !isEmptyGroup(*m_settings) || (isOrganisationKey() && !applicationNames().isEmpty());
}

QStringList RegistryKey::Store::subKeyNames() const
{
    return isOrganisationKey() ? applicationNames() : m_settings->childGroups();
}

bool RegistryKey::Store::markExisting()
{
    m_settings->setValue(kMarker, true);
    return sync();
}

bool RegistryKey::Store::keepKey()
{
    return exists() || markExisting();
}

bool RegistryKey::Store::removeKey()
{
    if (isOrganisationKey()) {
        bool cleared = true;
        for (const QString& application : applicationNames()) {
            const auto settings = iniSettings(m_root, m_names.at(0), application);
            settings->clear();
            settings->sync();
            cleared = cleared && settings->status() == QSettings::NoError;
        }
        m_settings->clear();
        return sync() && cleared;
    }
    // In a group remove("") takes the group with its sub-groups; at the top it is clear().
    if (m_names.size() == 2)
        m_settings->clear();
    else
        m_settings->remove(QString());
    return sync() && Store(m_root, m_names.mid(0, m_names.size() - 1)).keepKey();
}
#endif

QStringList RegistryKey::Store::valueNames() const
{
    QStringList names = m_settings->childKeys();
    names.removeAll(kMarker);
    return names;
}

std::optional<QString> RegistryKey::Store::storedValueName(const QString& name) const
{
    if (!isValueName(name))
        return std::nullopt;
    const QString stored = storedSpelling(m_settings->childKeys(), name);
    return m_settings->contains(stored) ? std::optional(stored) : std::nullopt;
}

std::optional<QVariant> RegistryKey::Store::value(const QString& name) const
{
    const auto stored = storedValueName(name);
    return stored ? std::optional(m_settings->value(*stored)) : std::nullopt;
}

bool RegistryKey::Store::setValue(const QString& name, const QVariant& value)
{
    if (!isValueName(name))
        return false;
    m_settings->setValue(storedValueName(name).value_or(name), value);
    m_settings->remove(kMarker);
    return sync();
}

bool RegistryKey::Store::removeValue(const QString& name)
{
    const auto stored = storedValueName(name);
    if (!stored)
        return false;
    m_settings->remove(*stored);
    return sync() && keepKey();
}

bool RegistryKey::Store::sync()
{
    m_settings->sync();
    return m_settings->status() == QSettings::NoError;
}

RegistryKey::RegistryKey(RegistryRoot root, const QString& keyPath) : m_root(root)
{
    QStringList segments = pathSegments(keyPath);
    m_path = segments.join(QLatin1Char('\\'));
#ifdef Q_OS_WIN
    if (!segments.isEmpty())
        m_store = std::make_unique<Store>(root, segments);
#else
    if (segments.size() >= 2 && segments.at(0).compare(QLatin1String("Software"), Qt::CaseInsensitive) == 0
        && std::none_of(segments.cbegin(), segments.cend(),
                        [](const QString& s) { return s.contains(QLatin1Char('/')); }))
        m_store = std::make_unique<Store>(root, segments.mid(1));
#endif
}

RegistryKey::~RegistryKey() = default;

bool RegistryKey::exists() const
{
    return m_store && m_store->exists();
}

bool RegistryKey::create()
{
    return m_store && (m_store->exists() || m_store->markExisting());
}

bool RegistryKey::remove()
{
    return m_store && m_store->exists() && m_store->removeKey();
}

bool RegistryKey::hasValue(const QString& name) const
{
    return m_store && m_store->value(name).has_value();
}

QStringList RegistryKey::valueNames() const
{
    return m_store ? m_store->valueNames() : QStringList();
}

QStringList RegistryKey::subKeyNames() const
{
    return m_store ? m_store->subKeyNames() : QStringList();
}

QString RegistryKey::readString(const QString& name, const QString& defaultValue) const
{
    const auto value = m_store ? m_store->value(name) : std::nullopt;
    if (!value)
        return defaultValue;
    // An INI line with unquoted commas reads back as a list.
    if (value->typeId() == QMetaType::QStringList)
        return value->toStringList().join(QLatin1String(", "));
    return value->toString();
}

std::optional<qint64> RegistryKey::readInteger(const QString& name) const
{
    const auto value = m_store ? m_store->value(name) : std::nullopt;
    bool ok = false;
    const qint64 number = value ? value->toLongLong(&ok) : 0;
    return ok ? std::optional(number) : std::nullopt;
}

bool RegistryKey::writeString(const QString& name, const QString& value)
{
    return m_store && m_store->setValue(name, value);
}

bool RegistryKey::writeInteger(const QString& name, qint64 value)
{
    // A DWORD where the number fits, as readers of the registry expect.
    const bool fits = value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max();
    return m_store && m_store->setValue(name, fits ? QVariant(int(value)) : QVariant(value));
}

bool RegistryKey::deleteValue(const QString& name)
{
    return m_store && m_store->removeValue(name);
}

bool RegistryKey::renameValue(const QString& from, const QString& to)
{
    if (!m_store || m_store->value(to))
        return false;
    const auto value = m_store->value(from);
    return value && m_store->setValue(to, *value) && m_store->removeValue(from);
}

bool RegistryKey::sync()
{
    return m_store && m_store->sync();
}

}  // namespace qmx
