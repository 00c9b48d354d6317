#include "TrayIconFile.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QSaveFile>
#include <QtEndian>
#include <array>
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

namespace {

quint32 crc32(const QByteArray& data)
{
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> entries{};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xedb88320U ^ (c >> 1) : c >> 1;
            entries[n] = c;
        }
        return entries;
    }();
    quint32 c = 0xffffffffU;
    for (const char byte : data)
        c = table[(c ^ quint8(byte)) & 0xff] ^ (c >> 8);
    return c ^ 0xffffffffU;
}

void appendBigEndian(QByteArray& out, quint32 value)
{
    char bytes[4];
    qToBigEndian(value, bytes);
    out.append(bytes, 4);
}

void appendChunk(QByteArray& out, const char* type, const QByteArray& data)
{
    appendBigEndian(out, quint32(data.size()));
    const QByteArray typed = QByteArray(type, 4) + data;
    out.append(typed);
    appendBigEndian(out, crc32(typed));
}

// The icon as a PNG file's bytes (8-bit RGBA, rows unfiltered). Encoded here because Qt's
// image writer first asks every image-format plugin whether it writes PNG, which loads all of
// them (and the SVG one loads Qt Svg) into an app that otherwise never needs them.
QByteArray png(const QImage& source)
{
    const QImage image = source.convertToFormat(QImage::Format_RGBA8888);
    const qsizetype rowBytes = qsizetype(image.width()) * 4;
    QByteArray rows;
    rows.reserve((rowBytes + 1) * image.height());
    for (int y = 0; y < image.height(); ++y) {
        rows.append('\0'); // filter type: none
        rows.append(reinterpret_cast<const char*>(image.constScanLine(y)), rowBytes);
    }
    QByteArray header;
    appendBigEndian(header, quint32(image.width()));
    appendBigEndian(header, quint32(image.height()));
    header.append("\x08\x06\x00\x00\x00", 5); // 8 bits, RGBA, deflate, no filter, no interlace
    QByteArray out("\x89PNG\r\n\x1a\n", 8);
    appendChunk(out, "IHDR", header);
    // qCompress gives a zlib stream behind the data's length, which PNG does not want.
    appendChunk(out, "IDAT", qCompress(rows, 9).mid(4));
    appendChunk(out, "IEND", {});
    return out;
}

} // namespace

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
    const QByteArray bytes = png(image);
    if (image.isNull() || !file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() ||
        !file.commit())
        return {};
    return path;
}

} // namespace TrayIconFile
