#pragma once

#include <QDomDocument>
#include <QStringList>

namespace qmx {

class SqlSession;
class TQuillSyncDAOBase;

// The customer columns the web store's login reads, as indexes into customerUsernameColumns()
// and customerPasswordColumns(); -1 where none is chosen.
struct CustomerLoginChoice {
    int username = -1;
    int password = -1;
    bool operator==(const CustomerLoginChoice&) const = default;
};

// The customer table's mappings the Customers page chooses the columns of.
inline constexpr QLatin1String kCustomerUsernameMapping{"customer_username"};
inline constexpr QLatin1String kCustomerPasswordMapping{"customer_password"};

// "AccountNumber", then "CustomText1" to "CustomText5".
const QStringList& customerUsernameColumns();
// "CustomText1" to "CustomText5".
const QStringList& customerPasswordColumns();

// What the Customers page offers for the table definitions: a box is enabled only while the
// customer table has its mapping, and shows the column the mapping names.
struct CustomerLoginState {
    bool usernameEditable = false;
    bool passwordEditable = false;
    CustomerLoginChoice choice;
};
CustomerLoginState readCustomerLogin(const QDomDocument& tables);

// Puts the chosen columns into the customer table's "customer_username" and
// "customer_password" mappings, where the table has them; the password mapping sends the full
// hash where the account has hashing on.
void applyCustomerLoginMappings(const QDomDocument& tables, const CustomerLoginChoice& choice,
                                const TQuillSyncDAOBase& dao, bool hashedPasswords);

// Writes the choice into the POS settings row of "Cartwire" (webusernamefield 0 and
// webpasswordfield 6 where none is chosen), inserting the row when the table has none.
// Raises EDatabaseError when the table cannot be read or written.
void writeCartwireRow(const TQuillSyncDAOBase& dao, SqlSession& session, const CustomerLoginChoice& choice);

}  // namespace qmx
