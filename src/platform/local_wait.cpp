#include "platform/local_wait.h"

namespace qmx {
namespace {
thread_local int t_waits = 0;
}  // namespace

LocalWait::LocalWait()
{
    ++t_waits;
}

LocalWait::~LocalWait()
{
    --t_waits;
}

bool LocalWait::underWay()
{
    return t_waits > 0;
}

}  // namespace qmx
