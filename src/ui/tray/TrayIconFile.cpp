#include "TrayIconFile.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QSaveFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace TrayIconFile {
namespace {

// Ours alone: a directory, not a link, owned by us, closed to everyone else.
bool ownPrivateDirectory(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false; // a link, or not a directory
    struct stat status {};
    bool ok = ::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == ::geteuid();
    // Our own folder from an earlier, laxer run: close it before use.
    if (ok && (status.st_mode & 077) != 0)
        ok = ::fchmod(fd, 0700) == 0;
    ::close(fd);
    return ok;
}

QString absoluteVariable(const char* name)
{
    const QString value = qEnvironmentVariable(name);
    return QDir::isAbsolutePath(value) ? value : QString();
}

} // namespace

QString directory()
{
    const QString runtime = absoluteVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir()) {
        const QString dir = runtime + QStringLiteral("/zentrova");
        if (ownPrivateDirectory(dir))
            return dir;
    }
    QString cache = absoluteVariable("XDG_CACHE_HOME");
    if (cache.isEmpty())
        cache = QDir::homePath() + QStringLiteral("/.cache");
    if (!QDir().mkpath(cache))
        return {};
    const QString dir = cache + QStringLiteral("/zentrova");
    return ownPrivateDirectory(dir) ? dir : QString();
}

QString write(const QImage& image, const QString& fileName)
{
    if (fileName.isEmpty() || fileName.contains(u'/') || fileName.startsWith(u'.'))
        return {};
    const QString dir = directory();
    if (dir.isEmpty())
        return {};
    const QString path = dir + u'/' + fileName;
    // QSaveFile would write through a link of that name into wherever it points.
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) == 0 && !S_ISREG(status.st_mode) &&
        ::unlink(QFile::encodeName(path).constData()) != 0)
        return {};
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !image.save(&file, "PNG") || !file.commit())
        return {};
    return path;
}

} // namespace TrayIconFile
