// Starts the program given on its command line as a child and waits for it; prints the
// child's pid (its group id) once it runs. The tests kill this holder to see that the child
// does not outlive its owner.
#include "platform/ChildProcess.h"

#include <QCoreApplication>
#include <QString>
#include <cstdio>

int main(int argc, char** argv)
{
    if (argc < 2)
        return 64;
    QCoreApplication application(argc, argv);
    platform::ChildSpec spec;
    spec.program = QString::fromLocal8Bit(argv[1]);
    for (int i = 2; i < argc; ++i)
        spec.arguments.append(QString::fromLocal8Bit(argv[i]));
    spec.environment = {{QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin")}};
    platform::ChildProcess child;
    if (!child.start(spec))
        return 1;
    std::printf("%d\n", static_cast<int>(child.control()->pid()));
    std::fflush(stdout);
    while (!child.read().isEmpty()) {
    }
    return child.wait();
}
