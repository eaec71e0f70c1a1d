// The yardstick of the start-up benchmark: a Qt Widgets window with nothing in it, the size of
// the program's window, started the same way as the program. With OSTREL_STARTUP_PROBE set it
// says "shown" once the window is up, as the program does; "1" also ends the run there.
#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <cstdio>

using namespace Qt::Literals::StringLiterals;

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle(u"Empty window"_s);
    window.resize(1060, 744);
    window.show();
    const QByteArray probe = qgetenv("OSTREL_STARTUP_PROBE");
    if (!probe.isEmpty()) {
        QTimer::singleShot(0, &window, [&window, probe] {
            std::fputs(window.isVisible() ? "shown\n" : "not shown\n", stdout);
            std::fflush(stdout);
            if (probe == "1")
                QApplication::quit();
        });
    }
    return application.exec();
}
