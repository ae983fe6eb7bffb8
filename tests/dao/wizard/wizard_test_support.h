/*
 * Replaces the configuration windows and the server browser with objects that a test fills in
 * beforehand and inspects afterwards. Scripted answers are taken from the front of their queues,
 * one per call, and an exhausted queue gives the negative answer. Calls are recorded even when no
 * answer is waiting.
 */
#pragma once

#include "dao/wizard/database_configuration_ui.h"
#include "dao/wizard/sql_server_browser.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <optional>

namespace qmx::test {

// Answers the configuration windows from scripts and keeps what was asked.
class StubConfigurationUi : public DatabaseConfigurationUi {
public:
    WizardResult runWizard(const WizardRequest& request, QWidget*) override
    {
        wizardRequests.append(request);
        return onWizard ? onWizard(request) : WizardResult{};
    }
    std::optional<QString> runDataLink(const QString& connectionString, QWidget*) override
    {
        dataLinkShown.append(connectionString);
        if (dataLinkAnswers.empty())
            return std::nullopt;
        // An entry may itself be nullopt, which scripts a cancel between two answered calls.
        const std::optional<QString> answer = dataLinkAnswers.front();
        dataLinkAnswers.pop_front();
        return answer;
    }
    void runSetup(TQuillDBWizard&, QWidget*) override { ++setupRuns; }
    bool confirm(PromptKind, const QString& caption, const QString& text, QWidget*) override
    {
        // Caption and text are joined into one string, so a test compares "Caption | Text". The
        // prompt kind is not kept.
        questions.append(caption + QStringLiteral(" | ") + text);
        if (confirmAnswers.empty())
            return false;
        const bool answer = confirmAnswers.front();
        confirmAnswers.pop_front();
        return answer;
    }

    std::function<WizardResult(const WizardRequest&)> onWizard;  // default: cancelled
    QList<WizardRequest> wizardRequests;
    std::deque<std::optional<QString>> dataLinkAnswers;  // default: cancelled
    QStringList dataLinkShown;
    std::deque<bool> confirmAnswers;  // default: No
    QStringList questions;
    int setupRuns = 0;
};

// A server with the given names and databases; records the strings it was asked with.
class FakeSqlServerBrowser : public SqlServerBrowser {
public:
    QStringList ListAvailableSQLServers() override { return servers; }
    DatabaseListing ListDatabases(const QString& connectionString) override
    {
        asked.append(connectionString);
        // The same listing is returned for every connection string, so a test that needs different
        // results must change it between calls.
        return listing;
    }

    QStringList servers;
    DatabaseListing listing;
    QStringList asked;
};

}  // namespace qmx::test
