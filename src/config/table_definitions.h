#pragma once

#include "foundation/log_types.h"

#include <QDomDocument>
#include <QDomElement>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

namespace qmx {

class ProfileDocumentStore;

// One table property: NAME (upper-cased, "?" when absent), its value, and its element.
struct TableProperty {
    QString name;
    QString value;
    QDomElement element;

    // The "name=value" line the profile dialogs show.
    QString line() const { return name + QLatin1Char('=') + value; }
};

// Upgrades an older table-definition document in memory, without a database connection, and
// tells whether it changed it. The document and its VERSION as read are given.
using TableVersionUpgrade = std::function<bool(QDomDocument& document, double version)>;

// The current profile's table-definition document Tables.XML, held for the program's run, and
// its list of table properties. Saves go through the document store; a failed save raises
// EInOutError, except inside SetTableXML, which logs it in red and goes on with the document.
class TableDefinitions : public QObject {
    Q_OBJECT
public:
    static constexpr int kCurrentVersion = 11;

    // What changed in documentChanged.
    enum class Change {
        Replaced,  // SetTableXML took a document (or none): rebuild the tables to synchronise
        Loaded,    // LoadTableXML read a TABLES document: refresh the summary
        Saved,     // SaveTableFile wrote the document: re-register the image-folder watchers
    };
    Q_ENUM(Change)

    // Without an upgrade, documents of an older VERSION are left as they are.
    TableDefinitions(ProfileDocumentStore& store, TQuillLogFunction log, TableVersionUpgrade upgrade = {},
                     QObject* parent = nullptr);

    // The document's VERSION as a number (regional format); 0 when absent or unreadable.
    static double documentVersion(const QDomDocument& document);

    const QDomDocument& TableXML() const { return m_tableXML; }
    // Takes the document: fills a missing MTIME from the file's time and a missing VERSION with
    // "11" (saving each at once, with backup), runs the upgrade for other versions (saving with
    // a new MTIME when it changed something), and reloads the properties. A null document
    // clears them.
    void SetTableXML(const QDomDocument& document);
    // Loads the current profile's Tables.XML (null when missing or unreadable) into SetTableXML.
    void LoadTableXML();
    // Saves the document as the current profile's Tables.XML, first stamping MTIME with the
    // current time when asked. Nothing happens without a document.
    void SaveTableFile(bool stampMTime, bool backup);

    // Refills the properties from the document's PROPERTIES/PROPERTY elements, in order.
    void LoadTableProperties();
    const QList<TableProperty>& TableProperties() const { return m_tableProperties; }
    QStringList TablePropertyLines() const;
    // Hands every property with a non-empty value, in order, to the database's settings.
    void CopyTablePropertiesToDB(const std::function<void(const QString& name, const QString& value)>&
                                     updateSyncProperty) const;

Q_SIGNALS:
    void documentChanged(qmx::TableDefinitions::Change change);

private:
    void fillMissingStamps();
    // A save that SetTableXML makes on its own: a failure is logged, not raised.
    void saveNormalised(bool stampMTime);

    ProfileDocumentStore& m_store;
    TQuillLogFunction m_log;
    TableVersionUpgrade m_upgrade;
    QDomDocument m_tableXML;
    QList<TableProperty> m_tableProperties;
};

}  // namespace qmx
