#pragma once

#include "shell/frm_main.h"

#include <memory>

namespace qmx::test {

// The main window as the program's start leaves it once its event loop runs: made, then
// connected to the POS database.
inline std::unique_ptr<TfrmMain> startedMainWindow(const CommandLine& commandLine, Prompts& prompts)
{
    auto frm = std::make_unique<TfrmMain>(commandLine, prompts);
    frm->connectAtStart();
    return frm;
}

}  // namespace qmx::test
