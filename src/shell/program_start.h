#pragma once

namespace qmx {

// The program's entry: the single-instance rule, the hand-over of a second start's command
// line, then the main window and the event loop. Returns the process exit code.
int runProgram(int argc, char** argv);

}  // namespace qmx
