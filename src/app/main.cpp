#include "SelfTest.h"

#include <QStringList>
#include <cstdio>

int main(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));

    if (arguments.size() >= 2 && arguments.at(1) == QLatin1String("--check"))
        return SelfTest::run(arguments, argc, argv);

    std::fputs("The main window is not built yet.\n", stderr);
    return 0;
}
