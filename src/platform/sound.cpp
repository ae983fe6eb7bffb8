#include "platform/sound.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#ifdef Q_OS_WIN
#include <windows.h>
#include <mmsystem.h>
#endif

namespace qmx {

bool playWaveFile(const QString& path)
{
    if (!QFileInfo(path).isFile())
        return false;
#ifdef Q_OS_WIN
    return PlaySoundW(reinterpret_cast<const wchar_t*>(path.utf16()), nullptr,
                      SND_FILENAME | SND_ASYNC | SND_NODEFAULT);
#else
    // The ALSA player, as a program of its own that ends with the sound.
    const QString player = QStandardPaths::findExecutable(QStringLiteral("aplay"));
    return !player.isEmpty() && QProcess::startDetached(player, {QStringLiteral("-q"), path});
#endif
}

}  // namespace qmx
