#pragma once

#include <QList>
#include <QMap>
#include <QString>

namespace qmx {

// The built-in keys and secrets, one line each: the name (also its registry value name) and
// the project default. A default must never change once shipped: whatever was encrypted with
// it could no longer be read.
//   MainWindowKeyText    credential key text of the main window (35 printable ASCII characters)
//   WizardKeyText        key text of the connection wizard's stored connection string (38)
//   CredentialsFileKey   AES-128 key of credentials files (Base64 of 16 bytes)
//   CredentialsFileIV    initialisation vector of credentials files (Base64 of 16 bytes)
//   LinkedServerUser     account of the Retail Pro store's Oracle database the mirror reads
//   LinkedServerPassword its password
//   MailEngineSecret     shared secret of the web store's mail engine (11 characters)
//   SupportAuthText      text shared with the support portal for upload authorisation (18)
#define QMX_KEY_TABLE(X)                                          \
    X(MainWindowKeyText, "IKp2lM$o#}>ALUV@/2rl5pUfR-'Rq&h<1W:")    \
    X(WizardKeyText, "l$5sm[pSEZH<`kE#[e62O`)yz';e@|X|&H0Vk'") \
    X(CredentialsFileKey, "hujg/BOGs4H0N+ogbV5J2Q==")            \
    X(CredentialsFileIV, "bdEImasbPoiNM2Qk4JH/0A==")             \
    X(LinkedServerUser, "qmxreader")                             \
    X(LinkedServerPassword, "qmxrdb")                            \
    X(MailEngineSecret, "Mq7r!pX2vLs")                           \
    X(SupportAuthText, "Qs7#kVp2!mZr9wLx4T")

// Reads the built-in keys and secrets: the project defaults, each replaced by a value of the
// same name where one is given. The program reads replacements from the machine-wide registry
// key; tests pass their own. Values are never logged.
class Keys {
public:
    enum Key {
#define QMX_KEY_ENUM(id, defaultValue) id,
        QMX_KEY_TABLE(QMX_KEY_ENUM)
#undef QMX_KEY_ENUM
    };

    // The project defaults with the values of registryPath() under the local machine.
    static Keys fromRegistry();
    // "Software\Quillmart Limited\Qmx Sync\Keys"
    static QString registryPath();

    // The project defaults with the given values in their place; empty values are ignored,
    // so a blank setting cannot wipe a key.
    explicit Keys(const QMap<Key, QString>& values = {});

    QString value(Key key) const;

    static QList<Key> all();
    static QString name(Key key);
    static QString defaultValue(Key key);

private:
    QMap<Key, QString> m_values;
};

}  // namespace qmx
