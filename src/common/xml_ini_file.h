#pragma once

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QDomDocument>
#include <QDomElement>
#include <QString>
#include <QStringList>
#include <QTime>

namespace qmx {

struct FileSteps;

// INI-style settings kept as one XML file (config.xml). Below the root CONFIG, each section is an
// element named after the section, upper-cased with blanks as "_"; each key is an element of its
// section named after the key, upper-cased; the value is the key element's text. Names compare
// without regard to case. Changes stay in memory until Save.
//
// A name that cannot be an XML element name even after these rules (a key with a blank, a name
// starting with a digit, ...) cannot be stored: writers raise QmxException, readers treat it as
// absent and leave the document alone. So do values holding characters XML cannot carry.
class TXMLIniFile {
public:
    // Binds the settings to the file and loads it; a missing file or one that does not parse
    // gives an empty CONFIG document (lastError() says why). A file that exists but cannot be
    // loaded is renamed to a name of its own with the time in it, so no later save replaces
    // it; unreadableFileNotice() says so. An empty name binds to no file.
    explicit TXMLIniFile(const QString& fileName);
    virtual ~TXMLIniFile();
    TXMLIniFile(const TXMLIniFile&) = delete;
    TXMLIniFile& operator=(const TXMLIniFile&) = delete;

    const QString& FileName() const { return m_fileName; }
    // Numbers the temporary files of Save: each call gives the next number, starting at 1.
    qint64 Counter() { return ++m_counter; }

    QDomElement getRootElement() const { return m_document.documentElement(); }
    // Replaces the root by a deep copy of the element; raises when that leaves no root.
    void SetRootElement(const QDomElement& element);
    // Replaces the document by the file's; when the file is missing or does not parse, the
    // document stays as it was and the result is false (lastError() says why).
    bool LoadFromFile(const QString& path);
    // The root element serialised as UTF-8.
    QByteArray getXMLAsStream() const;

    // Replaces the file safely: the text goes to a temporary file beside it, which must parse
    // again; the current file is copied to the one ".bak" copy; then one rename puts the
    // temporary file in its place, and the re-parsed document becomes the one in memory.
    // On any failure the file stays as it was, the document in memory keeps its changes and
    // the result is false (lastError() says why).
    bool Save();
    // Why the last Save or load failed; empty after a success.
    const QString& lastError() const { return m_lastError; }
    // For the user: the file bound at creation could not be loaded, and where it was kept;
    // empty when it loaded or did not exist.
    const QString& unreadableFileNotice() const { return m_unreadableFileNotice; }

    QString ReadString(const QString& section, const QString& key, const QString& defaultValue);
    void WriteString(const QString& section, const QString& key, const QString& value);
    int ReadInteger(const QString& section, const QString& key, int defaultValue);
    void WriteInteger(const QString& section, const QString& key, int value);
    bool ReadBool(const QString& section, const QString& key, bool defaultValue);
    void WriteBool(const QString& section, const QString& key, bool value);
    // Numbers, dates and times are stored in the regional formats of xml_helpers.h.
    double ReadFloat(const QString& section, const QString& key, double defaultValue);
    void WriteFloat(const QString& section, const QString& key, double value);
    QDate ReadDate(const QString& section, const QString& key, const QDate& defaultValue);
    void WriteDate(const QString& section, const QString& key, const QDate& value);
    QTime ReadTime(const QString& section, const QString& key, const QTime& defaultValue);
    void WriteTime(const QString& section, const QString& key, const QTime& value);
    QDateTime ReadDateTime(const QString& section, const QString& key, const QDateTime& defaultValue);
    void WriteDateTime(const QString& section, const QString& key, const QDateTime& value);

    bool ValueExists(const QString& section, const QString& key);
    void DeleteKey(const QString& section, const QString& key);
    void EraseSection(const QString& section);
    bool SectionExists(const QString& section) const;
    // The element names of the section's keys, or of all sections, in document order.
    QStringList ReadSection(const QString& section);
    QStringList ReadSections() const;
    // The texts of the section's keys, in document order.
    QStringList ReadSectionValues(const QString& section);

    // The element names a section and a key are stored under.
    static QString sectionTag(const QString& section);
    static QString keyTag(const QString& key);

protected:
    // The file steps of Save, replaceable so that tests can make each of them fail.
    virtual bool writeTemporaryFile(const QString& path, const QByteArray& content, QString* error);
    // Replaces the target by the source in one rename, also when the target exists.
    virtual bool renameOver(const QString& source, const QString& target, QString* error);

private:
    // Reads find the section and create it when missing, as every read of a missing section
    // adds it; they give null for names that cannot be stored.
    QDomElement findSection(const QString& section);
    QDomElement findKey(const QString& section, const QString& key);
    // Finds or creates the key element; raises for names or values that cannot be stored.
    QDomElement writableKey(const QString& section, const QString& key, const QString& value);
    void keepUnreadableFile();
    // The file steps of Save: the replaceable ones above.
    FileSteps fileSteps();
    bool keepBackup(qint64 number);
    bool fail(const QString& message);
    // "Cannot save <file>: <reason>".
    bool failSave(const QString& reason);

    QString m_fileName;
    QDomDocument m_document;
    qint64 m_counter = 0;
    QString m_lastError;
    QString m_unreadableFileNotice;
};

}  // namespace qmx
