// Grows a history through the library's own save path until it is killed: each step
// queues one more link, which saves the file. Before each step it prints the number of jobs
// the step's state holds, so a test that kills it knows which states it may find on disk.
#include "library/Library.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    if (argc < 2)
        return 2;
    Library::Environment environment;
    environment.make = [](const QString&, const TransferOptions&, TransferCallback) {
        return std::shared_ptr<RunningTransfer>();
    };
    Library library(QString::fromLocal8Bit(argv[1]), std::move(environment));
    if (library.readOnly() || library.storageWarning())
        return 3;
    // Nothing starts: the queue only grows.
    library.setPaused(true);
    for (qsizetype jobs = library.items().size() + 1;; ++jobs) {
        std::printf("%lld\n", static_cast<long long>(jobs));
        std::fflush(stdout);
        if (!library.enqueue(QStringLiteral("https://youtu.be/g%1").arg(jobs, 10, 10, QLatin1Char('0')),
                             library.options(), false))
            return 4;
        QCoreApplication::processEvents();
    }
}
