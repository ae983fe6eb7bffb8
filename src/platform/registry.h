#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <optional>

namespace qmx {

enum class RegistryRoot { CurrentUser, LocalMachine };

// One registry key. On Windows this is the native registry (32-bit view for software keys).
// Elsewhere "Software\<Org>\<App>[\sub...]" is the INI file of organisation <Org> and
// application <App> (user scope for CurrentUser, system scope for LocalMachine, as QSettings
// places them), with the sub-key path as its group and value names as keys. The key
// "Software\<Org>" itself is the organisation's own file (QSettings' organisation-wide file,
// "<Org>.ini" beside the "<Org>" folder); its sub-keys are the applications that have a file.
// A key that exists without values keeps a hidden marker value so that it still exists.
//
// Paths may start with a backslash and end with one; "\SOFTWARE\Quillmart Limited\Debug\"
// and "Software\Quillmart Limited\Debug" name the same key. Letter case of the first
// segment ("Software") does not matter; outside Windows <Org> and <App> are file names and
// keep their case, while sub-key and value names are matched without regard to case, as in
// the registry. Outside Windows a path needs at least "Software\<Org>" (other keys never
// exist and cannot be written), and value names must be non-empty and free of '/'.
class RegistryKey {
public:
    RegistryKey(RegistryRoot root, const QString& keyPath);
    ~RegistryKey();
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;

    RegistryRoot root() const { return m_root; }
    QString path() const { return m_path; }

    bool exists() const;
    // Creates the key (and its parents) when missing; false when the store cannot be written.
    bool create();
    // Removes the key with its values and sub-keys.
    bool remove();

    bool hasValue(const QString& name) const;
    // In the order the store lists them (by name in an INI file); marker excluded.
    QStringList valueNames() const;
    QStringList subKeyNames() const;  // direct sub-keys only

    QString readString(const QString& name, const QString& defaultValue = {}) const;
    // Empty when the value is missing or does not hold an integer.
    std::optional<qint64> readInteger(const QString& name) const;

    // Writers create the key when missing; false when the store cannot be written.
    bool writeString(const QString& name, const QString& value);
    bool writeInteger(const QString& name, qint64 value);
    bool deleteValue(const QString& name);
    bool renameValue(const QString& from, const QString& to);

    // Makes written values reach the store now (they are also written on destruction).
    bool sync();

private:
    class Store;
    RegistryRoot m_root;
    QString m_path;
    std::unique_ptr<Store> m_store;  // null when the path names no key the store can hold
};

}  // namespace qmx
