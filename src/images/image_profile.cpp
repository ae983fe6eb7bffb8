/*
 * Reads image profiles from the settings XML in two forms: one with bounded values for the image
 * pass, and one with the editor's own defaults, which can be written back. Both work on the
 * PROFILE elements that imageProfileElements collects from a table's DEFINITION. The same list
 * feeds the questions asked of the ProductImages table, such as which views are enabled. A
 * separate counter limits how many enabled profiles are processed for each picture.
 */
#include "images/image_profile.h"

#include "common/sync_funcs.h"
#include "common/xml_helpers.h"

namespace qmx {
namespace {

const QString kProfileTag = QStringLiteral("PROFILE");
const QString kProductImages = QStringLiteral("ProductImages");

// Looks only at the TABLE children directly under the document's root and takes the first match; a
// null element when there is none.
QDomElement productImagesTable(const QDomDocument& tables)
{
    const QString tableTag = QStringLiteral("TABLE");
    for (QDomElement table = tables.documentElement().firstChildElement(tableTag); !table.isNull();
         table = table.nextSiblingElement(tableTag)) {
        if (table.attribute(QStringLiteral("NAME")).compare(kProductImages, Qt::CaseInsensitive) == 0)
            return table;
    }
    return {};
}

// A missing MAXWIDTH starts from the default 0 and is raised to 30; a stored 5000 comes down to
// 2400.
int boundedInt(const QDomElement& element, const char* name, int defaultValue, int lowest, int highest)
{
    return int(XMLAttribAsInteger(element, QLatin1String(name), defaultValue, lowest, highest));
}

}  // namespace

ImageProfile ImageProfile::read(const QDomElement& profile)
{
    ImageProfile p;
    p.element = profile;
    p.name = XMLAttribAsStringLiteral(profile, QStringLiteral("NAME"), QString());
    p.prefix = XMLAttribAsStringLiteral(profile, QStringLiteral("PREFIX"), QString()).toLower();
    p.isDefault = XMLAttribAsBool(profile, QStringLiteral("DEFAULT"), false);
    p.enabled = XMLAttribAsBool(profile, QStringLiteral("ENABLED"), true);
    p.maxWidth = boundedInt(profile, "MAXWIDTH", 0, kLowestWidth, kHighestWidth);
    p.maxHeight = boundedInt(profile, "MAXHEIGHT", 0, kLowestHeight, kHighestHeight);
    p.compression = boundedInt(profile, "COMPRESSION", 88, kLowestCompression, kHighestCompression);
    p.resize = XMLAttribAsBool(profile, QStringLiteral("RESIZE"), true);
    // A bound of -1 means no limit on that side, so the stored number is taken as it is.
    p.filter = int(XMLAttribAsInteger(profile, QStringLiteral("FILTER"), 0, -1, -1));
    p.autoCrop = XMLAttribAsBool(profile, QStringLiteral("AUTOCROP"), true);
    const QDomElement watermark = profile.firstChildElement(QStringLiteral("WATERMARK"));
    // Without a WATERMARK child the element is null: its attributes read as the defaults given
    // here and its text as empty.
    p.watermarkEnabled = XMLAttribAsBool(watermark, QStringLiteral("ENABLED"), false);
    p.watermarkLocation = int(XMLAttribAsInteger(watermark, QStringLiteral("LOCATION"), 0, -1, -1));
    p.watermarkBlockMode = XMLAttribAsBool(watermark, QStringLiteral("BLOCKMODE"), false);
    p.watermarkText = watermark.text();
    return p;
}

QString ImageProfile::prefixName() const
{
    if (prefix.isEmpty())
        return QStringLiteral("default");
    if (prefix == u"thumb")
        return QStringLiteral("thumbnail");
    return prefix;
}

QString ImageProfile::targetPrefix() const
{
    return prefix.isEmpty() ? QString() : prefix + QLatin1Char('/');
}

QString ImageProfile::logPrefix() const
{
    return prefix.isEmpty() ? QString() : prefix + QLatin1Char('-');
}

QDomElement ImageProfile::directory() const
{
    return element.firstChildElement(QStringLiteral("DIRECTORY"));
}

ImageCopySettings ImageProfile::copySettings() const
{
    ImageCopySettings settings;
    settings.MaxWidth = maxWidth;
    settings.MaxHeight = maxHeight;
    settings.Compression = compression;
    settings.Resized = resize;
    settings.sName = name;
    settings.sWatermarkText = watermarkText;
    settings.bWaterMarkEnabled = watermarkEnabled;
    settings.bWatermarkBlockMode = watermarkBlockMode;
    return settings;
}

// Uses other defaults than ImageProfile::read, so the two can differ for one element: a missing
// MAXWIDTH is 450 here and 30 there, and a stored COMPRESSION of 99 stays 99 here and becomes 95
// there.
ImageProfileFields ImageProfileFields::read(const QDomElement& profile)
{
    ImageProfileFields f;
    if (profile.isNull())
        return f;
    f.name = XMLAttribAsStringLiteral(profile, QStringLiteral("NAME"), QString());
    f.prefix = XMLAttribAsStringLiteral(profile, QStringLiteral("PREFIX"), QString());
    f.isDefault = XMLAttribAsBool(profile, QStringLiteral("DEFAULT"), false);
    f.enabled = XMLAttribAsBool(profile, QStringLiteral("ENABLED"), true);
    f.maxWidth = int(XMLAttribAsInteger(profile, QStringLiteral("MAXWIDTH"), 450, -1, -1));
    f.maxHeight = int(XMLAttribAsInteger(profile, QStringLiteral("MAXHEIGHT"), 370, -1, -1));
    f.compression = int(XMLAttribAsInteger(profile, QStringLiteral("COMPRESSION"), 88, 88, -1));
    f.resize = XMLAttribAsBool(profile, QStringLiteral("RESIZE"), true);
    f.filter = int(XMLAttribAsInteger(profile, QStringLiteral("FILTER"), 5, -1, -1));
    f.autoCrop = XMLAttribAsBool(profile, QStringLiteral("AUTOCROP"), false);
    f.folder = profile.firstChildElement(QStringLiteral("DIRECTORY")).text();
    const QDomElement watermark = profile.firstChildElement(QStringLiteral("WATERMARK"));
    // Without a WATERMARK child the sample text of the field's default stays; a child with no text
    // gives an empty one.
    if (!watermark.isNull()) {
        f.watermarkEnabled = XMLAttribAsBool(watermark, QStringLiteral("ENABLED"), false);
        f.watermarkLocation = int(XMLAttribAsInteger(watermark, QStringLiteral("LOCATION"), 0, -1, -1));
        f.watermarkBlockMode = XMLAttribAsBool(watermark, QStringLiteral("BLOCKMODE"), false);
        f.watermarkText = watermark.text();
    }
    return f;
}

// The element is passed by value, but a QDomElement is a handle to a shared node, so the changes
// reach the caller's document.
void ImageProfileFields::write(QDomElement profile, const QString& modifiedStamp) const
{
    // Finds the child or appends a new one made by the profile's own document, so repeated writes
    // reuse the same child.
    const auto child = [&profile](const QString& tag) {
        QDomElement element = profile.firstChildElement(tag);
        if (element.isNull())
            element = profile.appendChild(profile.ownerDocument().createElement(tag)).toElement();
        return element;
    };
    SetXMLAttribAsString(profile, QStringLiteral("PREFIX"), prefix);
    SetXMLAttribAsString(profile, QStringLiteral("NAME"), name);
    SetXMLAttribAsBool(profile, QStringLiteral("ENABLED"), enabled);
    SetXMLAttribAsBool(profile, QStringLiteral("AUTOCROP"), autoCrop);
    QDomElement directory = child(QStringLiteral("DIRECTORY"));
    // CUSTOM makes ImageDirectoryResolver take the element's text as the folder. An unchanged
    // folder keeps its SOURCE, so a POS edition's folder is still looked up.
    if (folderChanged) {
        SetXMLAttribAsString(directory, QStringLiteral("SOURCE"), QStringLiteral("CUSTOM"));
        SetXMLAttribAsString(directory, QStringLiteral("MODIFIED"), modifiedStamp);
    }
    SetElementContent(directory, folder);
    QDomElement watermark = child(QStringLiteral("WATERMARK"));
    SetElementContent(watermark, watermarkText);
    SetXMLAttribAsBool(watermark, QStringLiteral("ENABLED"), watermarkEnabled);
    SetXMLAttribAsInt(watermark, QStringLiteral("LOCATION"), watermarkLocation);
    SetXMLAttribAsBool(watermark, QStringLiteral("BLOCKMODE"), watermarkBlockMode);
    SetXMLAttribAsInt(profile, QStringLiteral("MAXWIDTH"), maxWidth);
    SetXMLAttribAsInt(profile, QStringLiteral("MAXHEIGHT"), maxHeight);
    SetXMLAttribAsInt(profile, QStringLiteral("COMPRESSION"), compression);
    SetXMLAttribAsBool(profile, QStringLiteral("RESIZE"), resize);
    SetXMLAttribAsInt(profile, QStringLiteral("FILTER"), filter);
}

// The list holds handles to the nodes, not copies, so a change made through one shows in the
// document.
QList<QDomElement> imageProfileElements(const QDomElement& table)
{
    QList<QDomElement> profiles;
    const QDomElement definition = definitionOf(table);
    for (QDomElement profile = definition.firstChildElement(kProfileTag); !profile.isNull();
         profile = profile.nextSiblingElement(kProfileTag))
        profiles.append(profile);
    return profiles;
}

int GetImageProfileCount(const QDomElement& table)
{
    const int count = int(imageProfileElements(table).size());
    return count > 0 ? count : 1;
}

QString getCommaText(const QStringList& items)
{
    QString text;
    for (const QString& item : items)
        text += item + QLatin1Char(',');
    // The items A and B give "A,B," and then "A,B". A single empty item gives just ",", which
    // stays.
    if (text.size() > 1)
        text.chop(1);
    return text;
}

QString getImageXMLEnabledProductImages(const QDomDocument& tables)
{
    QStringList names;
    for (const QDomElement& profile : imageProfileElements(productImagesTable(tables))) {
        if (!XMLAttribAsBool(profile, QStringLiteral("CONFIGURABLE"), true)
            || !XMLAttribAsBool(profile, QStringLiteral("ENABLED"), true))
            continue;
        // The "-" keeps a profile without PREFIX apart from one whose prefix is empty; only the
        // latter goes to the front below.
        const QString prefix = XMLAttribAsString(profile, QStringLiteral("PREFIX"), QStringLiteral("-"));
        // XMLAttribAsString gives the value upper-cased, hence the capitals here; the name is read
        // with the literal variant to keep its case.
        if (prefix.contains(u"THUMB") || prefix.contains(u"LARGE"))
            continue;
        const QString name = XMLAttribAsStringLiteral(profile, QStringLiteral("NAME"), QString());
        if (profile.hasAttribute(QStringLiteral("PREFIX")) && prefix.isEmpty())
            names.prepend(name);
        else
            names.append(name);
    }
    return getCommaText(names);
}

int thumbnailProfileCount(const QDomDocument& tables)
{
    int count = 0;
    for (const QDomElement& profile : imageProfileElements(productImagesTable(tables))) {
        if (XMLAttribAsString(profile, QStringLiteral("PREFIX"), QString()).contains(u"THUMB"))
            ++count;
    }
    return count;
}

// Goes by NAME, not PREFIX. The first profile named large decides, and it counts as enabled when
// it has no ENABLED attribute.
bool enlargedImagesCached(const QDomDocument& tables)
{
    for (const QDomElement& profile : imageProfileElements(productImagesTable(tables))) {
        if (profile.attribute(QStringLiteral("NAME")).compare(QStringLiteral("large"), Qt::CaseInsensitive) == 0)
            return XMLAttribAsBool(profile, QStringLiteral("ENABLED"), true);
    }
    return false;
}

ImageProfileAllowance::ImageProfileAllowance(int maxCount, AccountOption optionAllows)
    : m_maxCount(maxCount), m_optionAllows(std::move(optionAllows))
{
}

// Each call counts, refused ones too, so it should be called once for each enabled profile, with
// restart() before the next picture.
bool ImageProfileAllowance::allows(const ImageProfile& profile)
{
    ++m_enabled;
    if (m_enabled <= m_maxCount)
        return true;
    // With a maxCount of 2, a third profile with the prefix thumb asks for
    // ImageProfileEnabledthumbnail. Without an option function the answer is no.
    return m_optionAllows && m_optionAllows(QStringLiteral("ImageProfileEnabled") + profile.prefixName());
}

}  // namespace qmx
