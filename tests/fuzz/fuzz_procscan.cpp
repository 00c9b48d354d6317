// A /proc tree built from the input, read by the process scanner, and its command lines put
// to the runner test: any file a process can shape (its name, its arguments, its working
// folder) must be read without crash, and the results must hold together.
//
// Input: sections, each a line "@NAME" followed by the file's bytes up to the next line that
// starts with "@". NAME is "N/FILE" for process N (0-3, pids 100-103) and FILE one of stat,
// statm, cmdline, comm, exe, cwd (exe and cwd become links to the text); or "cgroup" (this
// process's /proc/self/cgroup) or one of the cgroup files "memory.max", "memory.current",
// "a/memory.max", "a/memory.current", "a/b/memory.max", "a/b/memory.current".
#include "FuzzRequire.h"
#include "MemoryRelief.h"
#include "linux/CgroupMemory.h"
#include "linux/ProcessScanner.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QString>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <unistd.h>

namespace {

char treePath[4096];

void removeTree()
{
    QDir(QFile::decodeName(treePath)).removeRecursively();
}

// One tree for the whole run, rebuilt for every input and removed at exit.
const QByteArray& root()
{
    static const QByteArray path = [] {
        const QByteArray base = QDir::isAbsolutePath(qEnvironmentVariable("TMPDIR"))
                                    ? qgetenv("TMPDIR")
                                    : QByteArray("/tmp");
        const QByteArray pattern = base + "/fuzz_procscan-XXXXXX";
        require(size_t(pattern.size()) < sizeof treePath, "temporary folder path too long");
        std::snprintf(treePath, sizeof treePath, "%s", pattern.constData());
        require(::mkdtemp(treePath) != nullptr, "no temporary folder");
        std::atexit(removeTree);
        return QByteArray(treePath);
    }();
    return path;
}

QString inTree(const QString& relative)
{
    return QFile::decodeName(root()) + u'/' + relative;
}

void writeFile(const QString& relative, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(inTree(relative)).path());
    QFile file(inTree(relative));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(content);
}

void writeLink(const QString& relative, const QByteArray& target)
{
    QDir().mkpath(QFileInfo(inTree(relative)).path());
    QByteArray text = target;
    text.truncate(text.indexOf('\0') < 0 ? text.size() : text.indexOf('\0'));
    if (text.endsWith('\n'))
        text.chop(1);
    if (!text.isEmpty())
        (void)::symlink(text.constData(), QFile::encodeName(inTree(relative)).constData());
}

// The sections of one input, by name; a later section of the same name wins.
QHash<QByteArray, QByteArray> sectionsOf(const QByteArray& input)
{
    QHash<QByteArray, QByteArray> sections;
    QByteArray name;
    QByteArray content;
    bool open = false;
    for (const QByteArray& line : input.split('\n')) {
        if (line.startsWith('@')) {
            if (open)
                sections.insert(name, content);
            name = line.mid(1);
            content.clear();
            open = true;
        } else if (open) {
            content += line + '\n';
        }
    }
    if (open)
        sections.insert(name, content);
    return sections;
}

constexpr qint32 firstPid = 100;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Empty tree, and one scan of it: the scanner keeps files of the last scan open, and they
    // must not carry over from the previous input.
    QDir(inTree(QStringLiteral("proc"))).removeRecursively();
    QDir(inTree(QStringLiteral("sys"))).removeRecursively();
    QDir().mkpath(inTree(QStringLiteral("proc")));
    require(ProcessScanner::heavyProcesses(root().constData(), 0).empty(),
            "ghosts in an empty tree");

    const auto sections =
        sectionsOf(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    QHash<qint32, QByteArray> stats;
    static const char* const cgroupFiles[] = {"memory.max",     "memory.current",
                                              "a/memory.max",   "a/memory.current",
                                              "a/b/memory.max", "a/b/memory.current"};
    for (auto it = sections.cbegin(); it != sections.cend(); ++it) {
        const QByteArray& name = it.key();
        const QByteArray& content = it.value();
        if (name == "cgroup") {
            writeFile(QStringLiteral("proc/self/cgroup"), content);
            continue;
        }
        bool cgroupFile = false;
        for (const char* file : cgroupFiles)
            cgroupFile = cgroupFile || name == file;
        if (cgroupFile) {
            writeFile(QStringLiteral("sys/fs/cgroup/") + QString::fromLatin1(name), content);
            continue;
        }
        if (name.size() < 3 || name[0] < '0' || name[0] > '3' || name[1] != '/')
            continue;
        const qint32 pid = firstPid + (name[0] - '0');
        const QByteArray file = name.mid(2);
        const QString dir = QStringLiteral("proc/%1/").arg(pid);
        if (file == "exe" || file == "cwd") {
            writeLink(dir + QString::fromLatin1(file), content);
        } else if (file == "stat" || file == "statm" || file == "cmdline" || file == "comm") {
            writeFile(dir + QString::fromLatin1(file), content);
            if (file == "stat")
                stats.insert(pid, content);
        }
    }

    auto knownPid = [](qint32 pid) { return pid >= firstPid && pid < firstPid + 4; };
    auto expectedStart = [&](qint32 pid) -> std::uint64_t {
        if (!stats.contains(pid))
            return 0;
        const QByteArray stat = stats.value(pid).left(4096);
        return ProcessScanner::parseStartTime(
                   std::string_view(stat.constData(), size_t(stat.size())))
            .value_or(0);
    };

    const auto heavy = ProcessScanner::heavyProcesses(root().constData(), 0);
    for (size_t i = 0; i < heavy.size(); ++i) {
        require(knownPid(heavy[i].pid), "a pid that was not in the tree");
        require(i == 0 || heavy[i - 1].pid < heavy[i].pid, "pids out of order or repeated");
        require(heavy[i].startTime == expectedStart(heavy[i].pid), "start time not from stat");
    }

    for (const ProcessScanner::CommandLine& process :
         ProcessScanner::commandLines(root().constData())) {
        require(knownPid(process.pid), "a pid that was not in the tree");
        require(process.startTime == expectedStart(process.pid), "start time not from stat");
        if (!process.argv.isEmpty())
            require(process.arguments == process.argv.join(u' '),
                    "the command line and its arguments disagree");
        const QString c = process.commandPath.toLower();
        const QString a = process.arguments.toLower();
        (void)MemoryRelief::isProtected(c, a);
        (void)MemoryRelief::isRunner({process.commandPath, process.argv, process.workingDirectory});
        const MemoryRelief::PythonTarget target =
            MemoryRelief::pythonTarget(process.argv, process.workingDirectory);
        require((target.module.isEmpty() && target.script.isEmpty()) || process.argv.size() > 1,
                "a target without arguments");
    }

    const QByteArray membership = sections.value("cgroup");
    const CgroupMemory::Membership parsed = CgroupMemory::parseMembership(
        std::string_view(membership.constData(), size_t(membership.size())));
    for (const auto& path : {parsed.unified, parsed.memoryV1}) {
        if (!path)
            continue;
        for (const std::string& part : *path)
            require(!part.empty() && part != "." && part != ".." &&
                        part.find('/') == std::string::npos,
                    "a cgroup path leaves its hierarchy");
    }
    if (const auto limit = CgroupMemory::tightestLimit(root().constData()))
        require(limit->roomBytes() <= limit->limitBytes, "more room than the limit");
    return 0;
}
