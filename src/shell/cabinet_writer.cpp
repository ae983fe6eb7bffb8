#include "shell/cabinet_writer.h"

#include <QDir>
#include <QDirIterator>
#include <QSaveFile>
#include <libgcab.h>
#include <memory>

namespace qmx {
namespace {

template <typename T>
struct GObjectDeleter {
    void operator()(T* object) const { g_object_unref(object); }
};
template <typename T>
using GPtr = std::unique_ptr<T, GObjectDeleter<T>>;

struct GErrorDeleter {
    void operator()(GError* e) const { g_error_free(e); }
};

QString takeMessage(GError* raw)
{
    const std::unique_ptr<GError, GErrorDeleter> error(raw);
    return error ? QString::fromUtf8(error->message) : QStringLiteral("unknown error");
}

}  // namespace

bool writeCabinet(const QString& cabinetPath, const QString& baseDir, QString* error)
{
    const QDir base(baseDir);
    GPtr<GCabCabinet> cabinet(gcab_cabinet_new());
    GPtr<GCabFolder> folder(gcab_folder_new(GCAB_COMPRESSION_MSZIP));
    QDirIterator files(baseDir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        const QString name = base.relativeFilePath(path).replace(QLatin1Char('/'), QLatin1Char('\\'));
        GPtr<GFile> source(g_file_new_for_path(QFile::encodeName(path).constData()));
        GPtr<GCabFile> entry(gcab_file_new_with_file(name.toUtf8().constData(), source.get()));
        GError* failure = nullptr;
        if (!gcab_folder_add_file(folder.get(), entry.get(), FALSE, nullptr, &failure)) {
            *error = QStringLiteral("%1 cannot be packed: %2").arg(path, takeMessage(failure));
            return false;
        }
    }
    GError* failure = nullptr;
    if (!gcab_cabinet_add_folder(cabinet.get(), folder.get(), &failure)) {
        *error = QStringLiteral("The cabinet cannot be started: ") + takeMessage(failure);
        return false;
    }
    GPtr<GOutputStream> memory(g_memory_output_stream_new_resizable());
    if (!gcab_cabinet_write_simple(cabinet.get(), memory.get(), nullptr, nullptr, nullptr, &failure)
        || !g_output_stream_close(memory.get(), nullptr, &failure)) {
        *error = QStringLiteral("The files of %1 cannot be packed: %2").arg(baseDir, takeMessage(failure));
        return false;
    }
    auto* bytes = G_MEMORY_OUTPUT_STREAM(memory.get());
    QSaveFile target(cabinetPath);
    if (!target.open(QIODevice::WriteOnly)
        || target.write(static_cast<const char*>(g_memory_output_stream_get_data(bytes)),
                        static_cast<qint64>(g_memory_output_stream_get_data_size(bytes)))
               < 0
        || !target.commit()) {
        *error = QStringLiteral("%1 cannot be written: %2").arg(cabinetPath, target.errorString());
        return false;
    }
    return true;
}

}  // namespace qmx
