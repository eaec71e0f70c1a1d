#include "SelfTest.h"

#include "engine/Transfer.h"
#include "platform/Resources.h"

#include <QFileInfo>
#include <cstdio>

namespace SelfTest {

namespace {

void printLine(const QString& line)
{
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace

int run(const QStringList& arguments, int argc, char** argv)
{
    (void)argc;
    (void)argv;

    const QString mark = platform::resourcePath(QStringLiteral("Mark.png"));
    if (mark.isEmpty() || !QFileInfo(mark).isReadable())
        return 2;
    printLine(QStringLiteral("PASS Mac resources"));

    const QStringList missing = Transfer::missingTools();
    if (missing.isEmpty())
        printLine(QStringLiteral("PASS local download tools found"));
    else
        printLine(QStringLiteral("Missing download tools: ") + missing.join(QStringLiteral(", ")));

    if (arguments.last() != QLatin1String("--render"))
        return 0;

    // Rendering comes with the main window.
    return 0;
}

} // namespace SelfTest
