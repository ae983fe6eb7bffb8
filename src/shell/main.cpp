#include "platform/local_time_zone.h"
#include "platform/stack_trace.h"
#include "shell/program_start.h"

#include <QtPlugin>

// The program's bitmap and GIF readers in the place of Qt's for their extensions.
Q_IMPORT_PLUGIN(PictureReaderPlugin)

int main(int argc, char** argv)
{
    qmx::preloadDebugInformation();
    qmx::readLocalTimeZoneOnce();
    return qmx::runProgram(argc, argv);
}
