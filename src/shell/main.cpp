#include "shell/program_start.h"

int main(int argc, char** argv)
{
    return qmx::runProgram(argc, argv);
}
