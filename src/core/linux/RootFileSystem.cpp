#include "RootFileSystem.h"

#include <QFile>
#include <QList>

namespace RootFileSystem {

QString typeFromMountInfo(QByteArrayView mountInfo)
{
    // A line: id parent major:minor root mount-point options [optional fields...] - type
    // source super-options. Mount points escape spaces as \040, so "/" is never ambiguous.
    QString type;
    for (const QByteArray& line : mountInfo.toByteArray().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() < 7 || fields[4] != "/")
            continue;
        const qsizetype separator = fields.indexOf(QByteArray("-"), 6);
        if (separator < 0 || separator + 1 >= fields.size() || fields[separator + 1].isEmpty())
            continue;
        type = QString::fromUtf8(fields[separator + 1]).toUpper();
    }
    return type;
}

QString read(const QByteArray& systemRoot)
{
    QByteArray path = systemRoot;
    if (!path.endsWith('/'))
        path += '/';
    QFile file(QString::fromLocal8Bit(path + "proc/self/mountinfo"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // The file reports a size of 0: read it to the end.
    return typeFromMountInfo(file.readAll());
}

} // namespace RootFileSystem
