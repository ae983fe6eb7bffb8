#pragma once

#include <QString>

namespace qmx {

struct MigrationContext;
class TQuillmartCrypto;

// Converts the old config.ini of the Data folder into config.xml, with the mail settings of
// the old mail program from the registry. Keys are renamed through a fixed key table (looked
// up without regard to case); in section NOTIFY a key becomes "Cashier_" + the key. Every INI
// value is written, whatever the files' times. A password goes into config.xml encrypted, and
// leaves config.ini. Only once config.xml is saved does config.ini become config.old, so a
// failed save leaves config.ini to the next run.
class IniConversion {
public:
    IniConversion(MigrationContext& context, const TQuillmartCrypto& crypto) : m_context(context), m_crypto(crypto) {}

    void run();

private:
    void retireIniFile(const QByteArray& withoutPasswords);

    MigrationContext& m_context;
    const TQuillmartCrypto& m_crypto;
};

}  // namespace qmx
