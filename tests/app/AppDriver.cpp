// The whole program as a user runs it, with one addition for the tests that end it in every
// way: once its window is up it queues each link given on the command line into a folder of
// its own below the first argument, and it takes commands on standard input, one per line:
//
//   quit       the Quit command of the menu
//   cancel N   Stop on the Nth link given (counted from 1)
//
// It prints "queued" once the links are queued.
#include "app/Application.h"
#include "app/OstrelVideoDownloaderApp.h"

#include <QSocketNotifier>
#include <QString>
#include <QUuid>
#include <cstdio>
#include <unistd.h>
#include <vector>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fputs("usage: ostrel-app-driver FOLDER LINK...\n", stderr);
        return 64;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QStringList links;
    for (int i = 2; i < argc; ++i)
        links.append(QString::fromLocal8Bit(argv[i]));
    char* programOnly[] = {argv[0], nullptr};

    std::vector<QUuid> queued;
    return runApplication(1, programOnly, [&](OstrelVideoDownloaderApp& app) {
        Library* library = app.model();
        for (qsizetype i = 0; i < links.size(); ++i) {
            TransferOptions options = library->options();
            options.directory = folder + QStringLiteral("/job") + QString::number(i + 1);
            library->enqueue(links.at(i), options, false);
            queued.push_back(library->items().isEmpty() ? QUuid() : library->items().front().id);
        }
        std::fputs("queued\n", stdout);
        std::fflush(stdout);

        auto* commands = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, &app);
        QObject::connect(commands, &QSocketNotifier::activated, &app, [&app, &queued, commands] {
            char buffer[256];
            const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer - 1);
            if (got <= 0) {
                commands->setEnabled(false);
                return;
            }
            const QString line = QString::fromLatin1(buffer, got).trimmed();
            if (line == QStringLiteral("quit")) {
                app.terminate();
            } else if (line.startsWith(QStringLiteral("cancel "))) {
                const qsizetype n = line.mid(7).toLongLong();
                if (n >= 1 && n <= qsizetype(queued.size()))
                    app.model()->stop(queued.at(std::size_t(n - 1)));
            }
        });
    });
}
