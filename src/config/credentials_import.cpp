/*
 * Takes a credentials file from disk to a loaded profile. ImportCredentials runs its stages in a
 * fixed order: refuse while the main window is busy, load the outer document, decrypt and parse
 * the inner one, check its expiry, pick a profile, store and save, then load that profile. The
 * profile list belongs to the main window and is reached through the hooks. QDomElement handles
 * share their node, so setting attributes on a copy changes that list, and a failed save has to
 * put the old attributes back.
 */
#include "config/credentials_import.h"

#include "common/xml_helpers.h"
#include "config/credentials_file.h"
#include "config/profile_document_store.h"
#include "config/store_address.h"
#include "foundation/crypto.h"
#include "platform/exception.h"
#include "platform/prompts.h"

#include <QDateTime>
#include <QDir>
#include <QDomDocument>
#include <QFileInfo>
#include <array>
#include <optional>

namespace qmx {
namespace {

const QString kCaption = QStringLiteral("Import Credentials");
const QString kProfile = QStringLiteral("PROFILE");
// Also read for a PROFILE without an ID attribute, so a missing ID and a literal "?" count alike.
const QString kUninitialisedId = QStringLiteral("?");

// The attributes SaveProfileCredentials writes. storeCredentials restores exactly these, so an
// attribute added there must be added here to be rolled back.
const std::array<QString, 3> kCredentialAttributes = {QStringLiteral("URL"), QStringLiteral("USERNAME"),
                                                      QStringLiteral("PASSWORD")};

}  // namespace

bool SaveProfileCredentials(QDomElement profile, const QString& url, const QString& username,
                            const QString& password, const TQuillmartCrypto& crypto)
{
    if (profile.isNull())
        return false;
    // Encrypted first, so that a failure leaves the element untouched.
    const QString encrypted = crypto.EncryptString(password);
    SetXMLAttribAsString(profile, QStringLiteral("URL"), ParseWebstoreURL(url));
    SetXMLAttribAsString(profile, QStringLiteral("USERNAME"), username);
    SetXMLAttribAsString(profile, QStringLiteral("PASSWORD"), encrypted);
    return true;
}

// The prompts, store and crypto are held by reference and must outlive this object; the keys,
// hooks and clock are its own.
CredentialsImport::CredentialsImport(Prompts& prompts, ProfileDocumentStore& store, Keys keys,
                                     TQuillmartCrypto& crypto, CredentialsImportHooks hooks, Clock clock)
    : m_prompts(prompts)
    , m_store(store)
    , m_keys(std::move(keys))
    , m_crypto(crypto)
    , m_hooks(std::move(hooks))
    , m_clock(clock ? std::move(clock) : Clock(&QDateTime::currentSecsSinceEpoch))
{
}

bool CredentialsImport::ImportCredentials(const QString& path)
{
    if (m_hooks.childDialogsOpen()) {
        m_prompts.message(PromptKind::Warning, kCaption,
                          QStringLiteral("Cannot import credentials while Qmx Sync child dialogs are open. Close "
                                         "dialog(s) then try again."));
        return false;
    }
    if (m_hooks.syncInProgress()) {
        m_prompts.message(PromptKind::Warning, kCaption,
                          QStringLiteral("Cannot import credentials during Synchronization. Wait for "
                                         "Synchronization to complete then try again."));
        return false;
    }

    // A bare file name means the working folder here, not the settings folder.
    const QString fullPath = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
    // The path is absolute by now, so the store reads exactly this file and neither searches nor
    // migrates within its settings folders. A missing file and an unparsable one both come back as
    // false and share one message.
    QDomDocument file;
    // A credentials file is handed to the user from outside; this program never writes one.
    if (!m_store.LoadXmlFromFile(file, QStringLiteral("Credentials"), fullPath, false, false, XmlSource::Outside)) {
        m_prompts.message(PromptKind::Error, kCaption,
                          QStringLiteral("The Credentials file ") + fullPath +
                              QStringLiteral(" you tried to import was corrupt or not valid"));
        return false;
    }
    const QDomElement root = file.documentElement();

    // Read and checked before a profile is chosen, where the user may create one: a file that
    // cannot be imported then changes nothing.
    QMap<QString, QString> values;
    QString reason;
    if (!readInnerValues(GetElementContent(root, QString()), &values, &reason)) {
        m_prompts.message(PromptKind::Error, kCaption,
                          QStringLiteral("The Credentials file %1 could not be decrypted: %2").arg(fullPath, reason));
        return false;
    }
    // EXPIRES counts Unix seconds. A missing or non-numeric value becomes 0, which lies before the
    // present, so such a file is refused as expired. With EXPIRES 1000 the import passes while the
    // clock reads 1000 and is refused from 1001 on.
    bool isNumber = false;
    qint64 expires = values.value(QStringLiteral("EXPIRES")).toLongLong(&isNumber);
    if (!isNumber)
        expires = 0;
    if (expires < m_clock()) {
        m_prompts.message(PromptKind::Warning, QStringLiteral("Credential File Expired!"),
                          QStringLiteral("Unable to import credentials as the file has expired. Please obtain a new "
                                         "set of credentials. Contact your Partner or Quillmart support for "
                                         "assistance."));
        return false;
    }

    QDomElement profile = selectProfile(XMLAttribAsString(root, QStringLiteral("ID"), QStringLiteral("????")));
    if (profile.isNull())
        profile = askForProfile();
    // Still null means the user cancelled, which ends the import without a message.
    if (profile.isNull())
        return false;
    if (!storeCredentials(profile, values))
        return false;

    m_hooks.loadProfile(XMLAttribAsStringLiteral(profile, QStringLiteral("NAME"), QStringLiteral("Default")));
    m_prompts.message(PromptKind::Information, QStringLiteral("Credentials Imported!"),
                      QStringLiteral("Sync Credentials imported successfully!"));
    return true;
}

// Decryption failures arrive as exceptions and parse failures as a null document; both leave here
// as false with a reason, before any value is filled in.
bool CredentialsImport::readInnerValues(const QString& encrypted, QMap<QString, QString>* values,
                                        QString* reason) const
{
    QString inner;
    try {
        inner = DecryptCredentialsXML(encrypted, m_keys);
    } catch (const QmxException& e) {
        *reason = e.message();
        return false;
    }
    const QDomDocument document = parseWideStringXML(inner, QStringLiteral("credentials2"), reason);
    if (document.isNull()) {
        if (reason->isEmpty())
            *reason = QStringLiteral("the decrypted text is not a document");
        return false;
    }
    for (QDomElement value = document.documentElement().firstChildElement(); !value.isNull();
         value = value.nextSiblingElement()) {
        // A repeated NAME keeps the last value, since insert replaces; an element without NAME
        // lands under the empty key.
        values->insert(XMLAttribAsString(value, QStringLiteral("NAME"), QString()),
                       GetElementContent(value, QString()));
    }
    return true;
}

// Counts instead of stopping at the first hit, because only an unambiguous profile may be taken
// without asking. With no match and one "?" profile, that one is taken; with two equal IDs, or no
// match and two "?" profiles, the result is null and the user chooses.
QDomElement CredentialsImport::selectProfile(const QString& accountId) const
{
    QDomElement match;
    QDomElement uninitialised;
    int matches = 0;
    int uninitialisedCount = 0;
    const QDomElement list = m_hooks.profileList();
    for (QDomElement profile = list.firstChildElement(kProfile); !profile.isNull();
         profile = profile.nextSiblingElement(kProfile)) {
        const QString id = XMLAttribAsString(profile, QStringLiteral("ID"), kUninitialisedId);
        if (id == accountId) {
            match = profile;
            ++matches;
        }
        if (id == kUninitialisedId) {
            uninitialised = profile;
            ++uninitialisedCount;
        }
    }
    if (matches == 1)
        return match;
    if (matches == 0 && uninitialisedCount == 1)
        return uninitialised;
    return {};
}

QDomElement CredentialsImport::askForProfile() const
{
    QStringList entries;
    const QDomElement list = m_hooks.profileList();
    for (QDomElement profile = list.firstChildElement(kProfile); !profile.isNull();
         profile = profile.nextSiblingElement(kProfile)) {
        entries.append(XMLAttribAsStringLiteral(profile, QStringLiteral("NAME"), QStringLiteral("Default")));
    }
    // Added last, so the dialog has an entry to offer even when the list holds no profile.
    entries.append(createNewProfileEntry());
    return m_hooks.chooseProfile(QStringLiteral("Import Credentials : Select Profile"), entries);
}

bool CredentialsImport::storeCredentials(QDomElement profile, const QMap<QString, QString>& values) const
{
    // An empty optional marks an attribute that was absent, so that the rollback removes it
    // instead of leaving it empty.
    std::array<std::optional<QString>, kCredentialAttributes.size()> before;
    for (std::size_t i = 0; i < kCredentialAttributes.size(); ++i) {
        if (profile.hasAttribute(kCredentialAttributes[i]))
            before[i] = profile.attribute(kCredentialAttributes[i]);
    }
    try {
        SaveProfileCredentials(profile, values.value(QStringLiteral("DOMAIN")),
                               values.value(QStringLiteral("USERNAME")), values.value(QStringLiteral("PASSWORD")),
                               m_crypto);
        m_hooks.saveProfiles();
        return true;
    } catch (const QmxException& e) {
        for (std::size_t i = 0; i < kCredentialAttributes.size(); ++i) {
            if (before[i])
                profile.setAttribute(kCredentialAttributes[i], *before[i]);
            else
                profile.removeAttribute(kCredentialAttributes[i]);
        }
        m_prompts.message(PromptKind::Error, kCaption,
                          QStringLiteral("The credentials could not be saved to the profile list: ") + e.message());
        return false;
    }
}

}  // namespace qmx
