#include "ui/image_profiles_page.h"

#include "common/sync_funcs.h"
#include "common/xml_helpers.h"
#include "config/table_document.h"
#include "platform/prompts.h"
#include "sync/sync_sql_fragments.h"

#include <QStringList>

namespace qmx {
namespace {

const QString kImageTable = QStringLiteral("ProductImages");
const QString kCorrectIt = QStringLiteral("\n\nPlease correct this before you continue.");

// The last folder of a path with a trailing separator.
QString lastFolderName(QString folder)
{
    folder.chop(1);
    const qsizetype separator = std::max(folder.lastIndexOf(QLatin1Char('\\')), folder.lastIndexOf(QLatin1Char('/')));
    return folder.mid(separator + 1);
}

}  // namespace

ImageProfilesPage::ImageProfilesPage(ImageProfilesEnvironment environment) : m_env(std::move(environment)) {}

QDomElement ImageProfilesPage::imageTable() const
{
    return getTableDefinition(m_env.tables, kImageTable);
}

QList<ImageProfileRow> ImageProfilesPage::RefreshImageListing() const
{
    QList<ImageProfileRow> rows;
    for (const QDomElement& profile : imageProfileElements(imageTable())) {
        if (!XMLAttribAsBool(profile, QStringLiteral("CONFIGURABLE"), true)
            || XMLAttribAsStringLiteral(profile, QStringLiteral("TYPE"), QStringLiteral("STANDARD")).toUpper()
                   != QStringLiteral("STANDARD"))
            continue;
        rows.append({profile, XMLAttribAsStringLiteral(profile, QStringLiteral("NAME"), {}),
                     XMLAttribAsStringLiteral(profile, QStringLiteral("PREFIX"), {}),
                     int(XMLAttribAsInteger(profile, QStringLiteral("MAXWIDTH"), 0, -1, -1)),
                     int(XMLAttribAsInteger(profile, QStringLiteral("MAXHEIGHT"), 0, -1, -1)),
                     lastFolderName(m_env.resolveFolder(profile)),
                     XMLAttribAsBool(profile, QStringLiteral("ENABLED"), true)});
    }
    return rows;
}

bool ImageProfilesPage::addEnabled(const QList<ImageProfileRow>& rows) const
{
    if (imageTable().isNull())
        return false;
    if (!imagesComeFromDatabase())
        return true;
    // A database column holds one picture per product: only the main, thumbnail and enlarged
    // copies of it can be made.
    QStringList prefixes;
    for (const ImageProfileRow& row : rows)
        prefixes.append(row.prefix.toLower());
    for (const QString& known : {QStringLiteral("large"), QStringLiteral("thumb"), QString()})
        prefixes.removeOne(known);
    return prefixes.isEmpty() && rows.size() != 3;
}

bool ImageProfilesPage::imagesComeFromDatabase() const
{
    return !getFieldMapping(imageTable(), QStringLiteral("productimage_data")).isNull();
}

bool ImageProfilesPage::btnDeleteClick(const QDomElement& profile)
{
    if (XMLAttribAsBool(profile, QStringLiteral("DEFAULT"), false)) {
        m_env.prompts.message(PromptKind::Error, QStringLiteral("Cannot Delete"),
                              QStringLiteral("The selected image profile cannot be removed as it is a default image "
                                             "profile"));
        return false;
    }
    if (m_env.prompts.ask(PromptKind::Warning, QStringLiteral("Confirm Delete"),
                          QStringLiteral("WARNING: Deleting an image profile could potentially break the product image "
                                         "functionality on your WebStore. You should NOT delete an image profile unless "
                                         "specifically instructed to do so by your dealer!\n\nAre you sure you want to "
                                         "proceed ?"),
                          false)
        != PromptAnswer::Yes)
        return false;
    definitionOf(imageTable()).removeChild(profile);
    saveChange();
    return true;
}

bool ImageProfilesPage::moveProfile(const QDomElement& source, const QDomElement& target)
{
    if (source.isNull() || target.isNull() || source == target)
        return false;
    QDomNode parent = source.parentNode();
    parent.insertBefore(source.cloneNode(true), target);
    parent.removeChild(source);
    m_env.saveTables();
    PurgeImageCache();
    return true;
}

void ImageProfilesPage::PurgeImageCache()
{
    QStringList names;
    GetTableNamesByType(m_env.tables, names, QStringLiteral("IMAGE"));
    for (const QString& name : names)
        m_env.emptyTable(name);
}

std::optional<ImageProfileEdit> ImageProfilesPage::beginAdd()
{
    QDomElement definition = definitionOf(imageTable());
    if (definition.isNull())
        return std::nullopt;
    QDomElement profile = definition.appendChild(m_env.tables.createElement(QStringLiteral("PROFILE"))).toElement();
    return prepare(profile, true);
}

ImageProfileEdit ImageProfilesPage::beginEdit(const QDomElement& profile)
{
    return prepare(profile, false);
}

ImageProfileEdit ImageProfilesPage::prepare(QDomElement profile, bool isNew)
{
    if (profile.firstChildElement(QStringLiteral("DIRECTORY")).isNull()) {
        // A new folder starts as the default profile's.
        QDomElement directory = profile.appendChild(m_env.tables.createElement(QStringLiteral("DIRECTORY"))).toElement();
        const QDomElement fallback = GetImageProfileByDetail(m_env.tables, QStringLiteral("NAME"), QStringLiteral("Default"))
                                         .firstChildElement(QStringLiteral("DIRECTORY"));
        if (!fallback.isNull()) {
            SetXMLAttribAsString(directory, QStringLiteral("SOURCE"),
                                 XMLAttribAsStringLiteral(fallback, QStringLiteral("SOURCE"), {}).toUpper());
            SetElementContent(directory, fallback.text());
        }
    }
    ImageProfileEdit edit;
    edit.profile = profile;
    edit.isNew = isNew;
    edit.folderHidden = imagesComeFromDatabase()
                        || XMLAttribAsStringLiteral(profile.firstChildElement(QStringLiteral("DIRECTORY")),
                                                    QStringLiteral("SOURCE"), {})
                                   .toUpper()
                               == QStringLiteral("FILESYSTEM");
    // A new element has no attributes or WATERMARK, so it reads as the dialog's defaults.
    edit.fields = ImageProfileFields::read(profile);
    if (isNew && edit.folderHidden) {
        edit.fields.name = QStringLiteral("Large");
        edit.fields.prefix = QStringLiteral("large");
    }
    edit.fields.folder = m_env.resolveFolder(profile);
    return edit;
}

std::optional<ImageProfileRefusal> ImageProfilesPage::refusal(const ImageProfileEdit& edit,
                                                              const ImageProfileFields& values) const
{
    // The lookups ignore case while "changed" does not, so recasing a profile's own name finds
    // the profile itself.
    const auto taken = [this](const QString& tag, const QString& value) {
        return !GetImageProfileByDetail(m_env.tables, tag, value).isNull();
    };
    if ((edit.isNew || values.prefix != edit.fields.prefix) && taken(QStringLiteral("PREFIX"), values.prefix))
        return ImageProfileRefusal{QStringLiteral("Duplicate Prefix Name"),
                                   QStringLiteral("An image profile already exists with the same prefix name as the "
                                                  "one you've just specified!")
                                       + kCorrectIt};
    if ((edit.isNew || values.name != edit.fields.name) && taken(QStringLiteral("NAME"), values.name))
        return ImageProfileRefusal{QStringLiteral("Duplicate Profile Name"),
                                   QStringLiteral("An image profile already exists with the same profile name as the "
                                                  "one you've just specified!")
                                       + kCorrectIt};
    return std::nullopt;
}

void ImageProfilesPage::commit(const ImageProfileEdit& edit, ImageProfileFields values, bool configChanged)
{
    values.folderChanged = values.folder != edit.fields.folder;
    values.write(edit.profile, m_env.today().toString(QStringLiteral("yyyyMMdd")));
    saveChange();
    if (configChanged)
        PurgeImageCache();
}

void ImageProfilesPage::cancel(const ImageProfileEdit& edit)
{
    if (edit.isNew)
        edit.profile.parentNode().removeChild(edit.profile);
}

void ImageProfilesPage::saveChange()
{
    m_env.setActiveImagesChecksum(QStringLiteral("0"), 0);
    m_env.saveTables();
}

}  // namespace qmx
