// The line splitter with the yt-dlp output parser: output cut into reads anywhere gives
// progress within 0…1, and every saved file it reports lies inside the save folder.
#include "FuzzSupport.h"

#include "engine/OutputParser.h"

#include <QDir>
#include <QFile>

namespace {

// A save folder with a few real files, a subfolder and a link out of the folder, so that
// saved-file records can pass the check as well as fail it.
// A fixed place, so that the seed corpus can name files in it.
struct Folder {
    Folder()
    {
        const QString root = QDir::tempPath() + QStringLiteral("/ostrel-output-fuzz");
        QDir(root).removeRecursively();
        QDir().mkpath(root + QStringLiteral("/save/sub"));
        for (const char* name : {"save/a.mp4", "save/sub/b.mp4", "outside.mp4", "save/c.mp3"}) {
            QFile file(root + QLatin1Char('/') + QLatin1String(name));
            file.open(QIODevice::WriteOnly);
            file.write("x");
        }
        QFile::link(root + QStringLiteral("/outside.mp4"), root + QStringLiteral("/save/link.mp4"));
        save = QDir(root + QStringLiteral("/save")).canonicalPath();
    }
    QString save;
};

const Folder& folder()
{
    static const Folder instance;
    return instance;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const QString save = folder().save;
    TransferOptions options;
    options.directory = save;
    options.playlist = data[0] & 1;
    Tuning tuning;
    tuning.subfolders = data[0] & 2;
    tuning.skip = data[0] & 4;
    options.tuning = tuning;
    const size_t cut = data[1];

    int saved = 0;
    OutputParser parser(options, [&](const TransferEvent& event) {
        if (event.kind == TransferEvent::Kind::progress && event.fraction)
            FUZZ_CHECK(*event.fraction >= 0.0 && *event.fraction <= 1.0);
        if (event.kind == TransferEvent::Kind::saved) {
            FUZZ_CHECK(event.text.startsWith(save + QLatin1Char('/')));
            FUZZ_CHECK(!event.text.contains(QStringLiteral("/../")));
            ++saved;
        }
    });
    parser.setDestination(save);

    // The output arrives in reads of `cut` bytes (or all at once).
    LineSplitter splitter;
    const QByteArray output = fuzz::bytes(data + 2, size - 2);
    const qsizetype step = cut == 0 ? output.size() + 1 : static_cast<qsizetype>(cut);
    for (qsizetype at = 0; at < output.size(); at += step)
        for (const QString& line : splitter.feed(output.mid(at, step)))
            parser.parse(line);
    if (const auto rest = splitter.finish())
        parser.parse(*rest);
    for (const QString& file : parser.files())
        FUZZ_CHECK(file.startsWith(save + QLatin1Char('/')));
    FUZZ_CHECK(parser.verified() == saved);
    return 0;
}
