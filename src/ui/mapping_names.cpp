// Kept apart from the editor: common/qmx_consts.h declares a revert option set of its own
// that cannot share a translation unit with config/table_revert.h.
#include "ui/mapping_names.h"

#include "common/qmx_consts.h"

namespace qmx {

QString remoteFieldName(const QString& typed)
{
    return SanitizeRemoteFieldName(typed.trimmed().toLower());
}

}  // namespace qmx
