/*
 * Converts the process arguments to Qt strings, then runs the self-test if the first one after the
 * program path is --check, otherwise the application.
 */
#include "Application.h"
#include "SelfTest.h"

#include <QApplication>
#include <QString>
#include <QStringList>

int main(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));

    if (arguments.size() >= 2 && arguments.at(1) == QLatin1String("--check"))
        return selftest::run(arguments, argc, argv);

    QApplication::setApplicationVersion(QStringLiteral(OSTREL_VERSION));
    return runApplication(argc, argv);
}
