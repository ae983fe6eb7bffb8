/*
 * Keeps settings as sections and keys in an XML document in memory and writes it to its file only
 * when Save is called. Typed writers turn their value into text for WriteString; readers look the
 * key element up with findKey and fall back to the caller's default. Lookups through findSection
 * add a missing section, so even a read can change what the next Save writes. Loading and a
 * successful Save both put a new document in place of the old one, and failures of either leave
 * their reason in m_lastError.
 */
#include "common/xml_ini_file.h"

#include "common/safe_file.h"
#include "common/xml_file_save.h"
#include "common/xml_helpers.h"
#include "platform/exception.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace qmx {
namespace {

// Only the last suffix is exchanged: config.xml gives config.bak and shop.config.xml gives
// shop.config.bak. Files in one directory that differ in the last suffix alone therefore share a
// backup.
QString backupFileName(const QString& fileName)
{
    const QFileInfo info(fileName);
    return info.dir().filePath(info.completeBaseName() + QStringLiteral(".bak"));
}

[[noreturn]] void refuseName(const QString& kind, const QString& name, const QString& tag)
{
    throw QmxException(QStringLiteral("The settings %1 \"%2\" cannot be stored: \"%3\" is not a valid XML element name")
                           .arg(kind, name, tag));
}

// The document in the file, or null with the reason.
QDomDocument readDocument(const QString& path, QString* error)
{
    QFile file(path);
    if (!file.exists()) {
        *error = QStringLiteral("%1 does not exist").arg(path);
        return {};
    }
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("Cannot read %1: %2").arg(path, file.errorString());
        return {};
    }
    QString reason;
    const QDomDocument document = parseXmlBytes(file.readAll(), QString(), &reason, XmlSource::OwnFile);
    if (document.isNull())
        *error = QStringLiteral("%1 does not parse: %2").arg(path, reason);
    return document;
}

QStringList childTags(const QDomElement& parent)
{
    QStringList tags;
    for (QDomElement e = parent.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
        tags.append(e.tagName());
    return tags;
}

}  // namespace

TXMLIniFile::TXMLIniFile(const QString& fileName)
    : m_fileName(fileName)
    , m_document(parseWideStringXML(QStringLiteral("<CONFIG></CONFIG>"), QString()))
{
    // The order of the tests matters: LoadFromFile sets the m_lastError that keepUnreadableFile
    // quotes, and the last test leaves out a file that simply does not exist.
    if (!m_fileName.isEmpty() && !LoadFromFile(m_fileName) && QFileInfo::exists(m_fileName))
        keepUnreadableFile();
}

// Moves the file out of the way, so that a later Save finds nothing under the bound name to
// replace or to take as the backup. It relies on m_lastError still holding the load failure.
void TXMLIniFile::keepUnreadableFile()
{
    const QFileInfo info(m_fileName);
    const QString stem = info.dir().filePath(
        QStringLiteral("%1-unreadable-%2").arg(info.completeBaseName(),
                                               QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"))));
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    // The time is exact to the second only, so the name may be taken already; the next file then
    // gets -2 after the time, the one after it -3.
    QString kept = stem + suffix;
    for (int n = 2; QFileInfo::exists(kept); ++n)
        kept = QStringLiteral("%1-%2%3").arg(stem).arg(n).arg(suffix);
    // After a successful rename QFile carries the new name, so the permissions set below go to the
    // kept file. QFile::rename refuses an existing target, so no other file is overwritten.
    QFile file(m_fileName);
    if (!file.rename(kept)) {
        m_unreadableFileNotice = QStringLiteral("%1, and it cannot be kept as %2 (%3); the settings start empty")
                                     .arg(m_lastError, QDir::toNativeSeparators(kept), file.errorString());
        return;
    }
    // It may hold secrets that an older version left readable by all.
    file.setPermissions(kOwnerOnly);
    m_unreadableFileNotice = QStringLiteral("%1; it is kept as %2 and the settings start empty")
                                 .arg(m_lastError, QDir::toNativeSeparators(kept));
}

TXMLIniFile::~TXMLIniFile() = default;

// "Web Shop", "web shop" and "WEB_SHOP" all name the section WEB_SHOP. A stored tag comes out
// unchanged, so names from ReadSections can be passed back in.
QString TXMLIniFile::sectionTag(const QString& section)
{
    return upperCaseAscii(section).replace(QLatin1Char(' '), QLatin1Char('_'));
}

// Blanks stay, unlike in sectionTag: "Max Size" becomes "MAX SIZE", which cannot be an element
// name and is refused on writing.
QString TXMLIniFile::keyTag(const QString& key)
{
    return upperCaseAscii(key);
}

void TXMLIniFile::SetRootElement(const QDomElement& element)
{
    // The new document is built aside and assigned last, so a refusal leaves the settings as they
    // were. importNode is needed because a node belongs to the document that made it.
    QDomDocument document;
    if (!element.isNull())
        document.appendChild(document.importNode(element, true));
    if (document.documentElement().isNull())
        throw QmxException(QStringLiteral("something is seriously wrong"));
    m_document = document;
}

// The bound name does not change: after loading another path, Save still writes to m_fileName.
bool TXMLIniFile::LoadFromFile(const QString& path)
{
    QString error;
    const QDomDocument document = readDocument(path, &error);
    if (document.isNull())
        return fail(error);
    m_document = document;
    m_lastError.clear();
    return true;
}

QByteArray TXMLIniFile::getXMLAsStream() const
{
    return xmlElementBytes(getRootElement());
}

bool TXMLIniFile::Save()
{
    if (m_fileName.isEmpty())
        return fail(QStringLiteral("The settings are not bound to a file"));
    // One number serves both side files of a save: for config.xml and number 1 they are
    // config.xml.~1.xml and config.xml.~1.bak.
    const qint64 number = Counter();
    FileReplacement replacement(m_fileName, QStringLiteral("%1.~%2.xml").arg(m_fileName).arg(number), fileSteps());
    QString reason;
    if (!replacement.write(getXMLAsStream(), &reason))
        return failSave(reason);
    // Reading the text back catches an incomplete write before the backup or the file itself is
    // touched.
    const QDomDocument reread = readBackXmlFile(replacement.temporary(), xmlReadOptions(XmlSource::OwnFile), &reason);
    if (reread.isNull())
        return failSave(reason);
    // The backup is refreshed only once the new text has read back, so a failed save leaves both.
    if (QFileInfo::exists(m_fileName) && !keepBackup(number))
        return failSave(m_lastError);
    // An existing file has been copied to the backup by now, so when this rename fails both hold
    // the same text.
    if (!replacement.replace(&reason))
        return failSave(reason);
    // Elements fetched through getRootElement before this point belong to the former document;
    // changes made through them later would not be saved.
    m_document = reread;
    m_lastError.clear();
    return true;
}

// The lambdas call the virtual methods, so an override in a derived class takes effect. They hold
// a bare this pointer and must not outlive the object.
FileSteps TXMLIniFile::fileSteps()
{
    return FileSteps{
        .write = [this](const QString& path, const QByteArray& content,
                        QString* error) { return writeTemporaryFile(path, content, error); },
        .rename = [this](const QString& source, const QString& target,
                         QString* error) { return renameOver(source, target, error); },
    };
}

bool TXMLIniFile::keepBackup(qint64 number)
{
    // The copy is made beside the backup and renamed onto it, so an earlier backup is only
    // replaced by a complete one.
    const QString backup = backupFileName(m_fileName);
    const QString copy = QStringLiteral("%1.~%2.bak").arg(m_fileName).arg(number);
    // The counter starts again at 1 for each object, so a copy of this name may be left over from
    // an earlier run that was cut off.
    QFile::remove(copy);
    QString error;
    if (!linkOrCopyFile(m_fileName, copy, &error)) {
        QFile::remove(copy);
        return fail(QStringLiteral("Cannot copy %1 to %2: %3").arg(m_fileName, copy, error));
    }
    if (!renameOver(copy, backup, &error)) {
        QFile::remove(copy);
        return fail(QStringLiteral("Cannot replace %1 by %2: %3").arg(backup, copy, error));
    }
    return true;
}

bool TXMLIniFile::writeTemporaryFile(const QString& path, const QByteArray& content, QString* error)
{
    return writeFileDurably(path, content, error);
}

bool TXMLIniFile::renameOver(const QString& source, const QString& target, QString* error)
{
    return renameReplacing(source, target, error);
}

// Returns false so that a caller can record the reason and leave in one statement.
bool TXMLIniFile::fail(const QString& message)
{
    m_lastError = message;
    return false;
}

bool TXMLIniFile::failSave(const QString& reason)
{
    return fail(QStringLiteral("Cannot save %1: %2").arg(m_fileName, reason));
}

// Reading from "Web Shop" in an empty document adds an empty WEB_SHOP, which the next Save writes.
// For a name that cannot be stored the result is null, and callers may chain on it, as a null
// element has null children. Among repeated sections the first one counts.
QDomElement TXMLIniFile::findSection(const QString& section)
{
    const QString tag = sectionTag(section);
    if (!isXmlName(tag))
        return {};
    QDomElement root = getRootElement();
    QDomElement element = root.firstChildElement(tag);
    if (element.isNull())
        element = root.appendChild(m_document.createElement(tag)).toElement();
    return element;
}

QDomElement TXMLIniFile::findKey(const QString& section, const QString& key)
{
    // Checked before findSection runs, so a key that cannot be stored leaves no empty section
    // behind.
    const QString tag = keyTag(key);
    if (!isXmlName(tag))
        return {};
    return findSection(section).firstChildElement(tag);
}

// All checks come before findSection, so a refused write changes nothing, not even by adding a
// section. The value is only tested here; WriteString puts it in.
QDomElement TXMLIniFile::writableKey(const QString& section, const QString& key, const QString& value)
{
    const QString tag = keyTag(key);
    if (!isXmlName(sectionTag(section)))
        refuseName(QStringLiteral("section"), section, sectionTag(section));
    if (!isXmlName(tag))
        refuseName(QStringLiteral("key"), key, tag);
    if (!isXmlText(value))
        throw QmxException(
            QStringLiteral(
                "The value of settings key \"%1\" cannot be stored: it holds characters an XML file cannot hold")
                .arg(key));
    QDomElement parent = findSection(section);
    QDomElement element = parent.firstChildElement(tag);
    if (element.isNull())
        element = parent.appendChild(m_document.createElement(tag)).toElement();
    return element;
}

QString TXMLIniFile::ReadString(const QString& section, const QString& key, const QString& defaultValue)
{
    return GetElementContent(findKey(section, key), defaultValue);
}

void TXMLIniFile::WriteString(const QString& section, const QString& key, const QString& value)
{
    SetElementContent(writableKey(section, key, value), value);
}

// An absent key reads as an empty text, which toInt refuses, so absent and malformed values both
// give the default. So do "0x10", "12.5" and numbers outside the int range, such as 3000000000.
int TXMLIniFile::ReadInteger(const QString& section, const QString& key, int defaultValue)
{
    bool ok = false;
    const int value = ReadString(section, key, QString()).toInt(&ok, 10);
    return ok ? value : defaultValue;
}

void TXMLIniFile::WriteInteger(const QString& section, const QString& key, int value)
{
    WriteString(section, key, QString::number(value));
}

bool TXMLIniFile::ReadBool(const QString& section, const QString& key, bool defaultValue)
{
    const QDomElement element = findKey(section, key);
    return element.isNull() ? defaultValue : ElementAsBool(element, defaultValue);
}

void TXMLIniFile::WriteBool(const QString& section, const QString& key, bool value)
{
    WriteString(section, key, value ? QStringLiteral("TRUE") : QStringLiteral("FALSE"));
}

double TXMLIniFile::ReadFloat(const QString& section, const QString& key, double defaultValue)
{
    bool ok = false;
    const double value = regionalLocale().toDouble(ReadString(section, key, QString()), &ok);
    return ok ? value : defaultValue;
}

// The shortest form holds just enough digits to read back as the same number, so 0.1 is written
// with a single decimal.
void TXMLIniFile::WriteFloat(const QString& section, const QString& key, double value)
{
    WriteString(section, key, regionalLocale().toString(value, 'g', QLocale::FloatingPointShortest));
}

// The text must fit the same locale and format that WriteDate used. After a change of either, a
// stored date may no longer parse and then gives the default.
QDate TXMLIniFile::ReadDate(const QString& section, const QString& key, const QDate& defaultValue)
{
    const QDate value = QLocale().toDate(ReadString(section, key, QString()), regionalDateFormat());
    return value.isValid() ? value : defaultValue;
}

void TXMLIniFile::WriteDate(const QString& section, const QString& key, const QDate& value)
{
    WriteString(section, key, QLocale().toString(value, regionalDateFormat()));
}

QTime TXMLIniFile::ReadTime(const QString& section, const QString& key, const QTime& defaultValue)
{
    const QTime value = QLocale().toTime(ReadString(section, key, QString()), regionalTimeFormat());
    return value.isValid() ? value : defaultValue;
}

// Only what the format carries is kept: if it has no seconds, 10:20:30 is read back as 10:20:00.
void TXMLIniFile::WriteTime(const QString& section, const QString& key, const QTime& value)
{
    WriteString(section, key, QLocale().toString(value, regionalTimeFormat()));
}

QDateTime TXMLIniFile::ReadDateTime(const QString& section, const QString& key, const QDateTime& defaultValue)
{
    const QDateTime value = QLocale().toDateTime(ReadString(section, key, QString()), regionalDateTimeFormat());
    return value.isValid() ? value : defaultValue;
}

void TXMLIniFile::WriteDateTime(const QString& section, const QString& key, const QDateTime& value)
{
    WriteString(section, key, QLocale().toString(value, regionalDateTimeFormat()));
}

// True also for a key whose text is empty. It cannot be const because findKey may add the section.
bool TXMLIniFile::ValueExists(const QString& section, const QString& key)
{
    return !findKey(section, key).isNull();
}

// Removes the first element of that name; the section stays, even when it is left empty.
void TXMLIniFile::DeleteKey(const QString& section, const QString& key)
{
    QDomElement element = findKey(section, key);
    if (!element.isNull())
        element.parentNode().removeChild(element);
}

// Looks below the root directly, since findSection would create a missing section just to have it
// removed.
void TXMLIniFile::EraseSection(const QString& section)
{
    const QString tag = sectionTag(section);
    QDomElement element = isXmlName(tag) ? getRootElement().firstChildElement(tag) : QDomElement();
    if (!element.isNull())
        getRootElement().removeChild(element);
}

// This lookup adds nothing, but a section counts as existing once a read has created it.
bool TXMLIniFile::SectionExists(const QString& section) const
{
    const QString tag = sectionTag(section);
    return isXmlName(tag) && !getRootElement().firstChildElement(tag).isNull();
}

QStringList TXMLIniFile::ReadSection(const QString& section)
{
    return childTags(findSection(section));
}

QStringList TXMLIniFile::ReadSections() const
{
    return childTags(getRootElement());
}

// Each key element adds one entry, even with an empty text, so the entries line up with the names
// from ReadSection.
QStringList TXMLIniFile::ReadSectionValues(const QString& section)
{
    QStringList values;
    const QDomElement parent = findSection(section);
    for (QDomElement e = parent.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
        values.append(GetElementContent(e, QString()));
    return values;
}

}  // namespace qmx
