/*
 * Reads one setting from the ini file by the name and default its key carries. The type of the key
 * picks the overload, and a text default is decoded from UTF-8.
 */
#include "config/settings_keys.h"

#include "common/xml_ini_file.h"

namespace qmx::SettingsKeys {

bool read(TXMLIniFile& iniFile, const Key<bool>& key)
{
    return iniFile.ReadBool(QLatin1String(Section), QLatin1String(key.name), key.defaultValue);
}

int read(TXMLIniFile& iniFile, const Key<int>& key)
{
    return iniFile.ReadInteger(QLatin1String(Section), QLatin1String(key.name), key.defaultValue);
}

QString read(TXMLIniFile& iniFile, const Key<const char*>& key)
{
    return iniFile.ReadString(QLatin1String(Section), QLatin1String(key.name), QString::fromUtf8(key.defaultValue));
}

}  // namespace qmx::SettingsKeys
