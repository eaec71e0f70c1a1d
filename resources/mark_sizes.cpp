// Makes the logo files the program ships from the one picture in the repository: the logo
// itself with 8 bits per channel, and a copy at each edge length the views draw it at, scaled
// exactly as a view draws the whole logo into that square. The views then decode a few hundred
// bytes instead of the large picture.
//
//   mark_sizes MASTER OUTPUT_FOLDER EDGE...
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QString>
#include <cstdio>
#include <cstdlib>

namespace {

bool save(const QImage& image, const QString& path)
{
    // Written beside and renamed, so an interrupted build leaves no half picture behind.
    const QString part = path + QStringLiteral(".part.png");
    if (!image.save(part, "PNG"))
        return false;
    QDir().remove(path);
    return QDir().rename(part, path);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fputs("usage: mark_sizes MASTER OUTPUT_FOLDER EDGE...\n", stderr);
        return 2;
    }
    const QString master = QString::fromLocal8Bit(argv[1]);
    const QString folder = QString::fromLocal8Bit(argv[2]);
    const QImage logo = QImage(master, "PNG").convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (logo.isNull()) {
        std::fprintf(stderr, "mark_sizes: cannot read %s\n", argv[1]);
        return 1;
    }
    QDir().mkpath(folder);
    if (!save(logo.convertToFormat(QImage::Format_RGBA8888), folder + QStringLiteral("/Mark.png"))) {
        std::fprintf(stderr, "mark_sizes: cannot write into %s\n", argv[2]);
        return 1;
    }
    for (int i = 3; i < argc; ++i) {
        const int edge = std::atoi(argv[i]);
        if (edge <= 0 || edge > logo.width())
            return 2;
        QImage scaled(edge, edge, QImage::Format_ARGB32_Premultiplied);
        scaled.fill(Qt::transparent);
        QPainter painter(&scaled);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRect(0, 0, edge, edge), logo);
        painter.end();
        if (!save(scaled, folder + QStringLiteral("/Mark-%1.png").arg(edge))) {
            std::fprintf(stderr, "mark_sizes: cannot write into %s\n", argv[2]);
            return 1;
        }
    }
    return 0;
}
