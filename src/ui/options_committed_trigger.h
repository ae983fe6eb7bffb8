#pragma once

#include <QString>
#include <functional>

namespace qmx {

class SqlSession;

// The RMS trigger on Exchange that counts the items of unprocessed web orders into each item's
// quantity committed. It is created and dropped on the POS database at once, not with the
// dialog's OK.
class CommittedQuantityTrigger {
public:
    static const QString& existsQuery();
    static const QString& createStatement();
    static const QString& dropStatement();
    // Touches one web order, so the new trigger computes the quantities once.
    static const QString& touchStatement();

    // runCommand runs the touch tolerantly (the table commands' DoCommand).
    CommittedQuantityTrigger(SqlSession& session, std::function<void(const QString& sql)> runCommand);

    // False without a connection or when the test fails.
    bool getCommittedItemsTriggerStatus() const;
    // Creates or drops the trigger to match; true when a statement ran, false when it was
    // already so, there is no connection or a statement failed.
    bool setCommittedItemsTriggerStatus(bool bEnable);

private:
    // Raises EDatabaseError when the test fails.
    bool triggerExists() const;

    SqlSession& m_session;
    std::function<void(const QString&)> m_runCommand;
};

}  // namespace qmx
