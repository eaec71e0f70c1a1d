/*
 * Turns the output lines of one yt-dlp job into events, and keeps what the job has to show at its
 * end: the accepted files and the latest problem text. Each line is first tested as an error line,
 * then cut at its first bar into a key and a value. Values written as JSON strings are decoded
 * before use, shortened or tested, and sent on, while progress values are split again at their
 * bars. A reported path counts only after it has been checked on disk against the destination, so
 * the destination has to be set before the first saved record arrives.
 */
#include "OutputParser.h"

#include "Transfer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>
#include <sys/stat.h>

namespace {

const QString unverified =
    QStringLiteral("The output file could not be verified. Check the destination folder.");

// Includes the vertical tab, form feed, next-line and the Unicode line and paragraph separators.
// CR LF matches twice, which is harmless because joinPieces drops the empty piece between them.
bool isNewline(char32_t c)
{
    return c == 0x0A || c == 0x0B || c == 0x0C || c == 0x0D || c == 0x85 || c == 0x2028
        || c == 0x2029;
}

// The format category also covers invisible characters such as zero-width joiners and direction
// marks, so those become piece boundaries too.
bool isControl(char32_t c)
{
    const auto category = QChar::category(c);
    return category == QChar::Other_Control || category == QChar::Other_Format;
}

// The first `count` user-perceived characters (grapheme clusters) of `text`.
QString leftCharacters(const QString& text, qsizetype count)
{
    // A cluster takes at least one UTF-16 unit, so text with no more units than `count` cannot
    // exceed it and needs no boundary search.
    if (text.size() <= count)
        return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype seen = 0;
    while (finder.toNextBoundary() != -1) {
        if (++seen == count)
            return text.left(finder.position());
    }
    return text;
}

// Splits at every character `separator` accepts, drops empty pieces and joins the rest
// with single spaces.
template <typename Separator>
QString joinPieces(const QString& text, Separator separator)
{
    QString out;
    out.reserve(text.size());
    bool pendingSpace = false;
    // Working on whole code points keeps a surrogate pair from being tested or copied as two
    // halves.
    const QList<uint> codes = text.toUcs4();
    for (const uint code : codes) {
        if (separator(char32_t(code))) {
            // The space is only noted here and written before the next kept character. Leading and
            // trailing separators thus leave nothing, and a run gives one space: "\na\r\n\nb"
            // becomes "a b".
            pendingSpace = !out.isEmpty();
            continue;
        }
        if (pendingSpace) {
            out.append(QLatin1Char(' '));
            pendingSpace = false;
        }
        const char32_t c = code;
        out.append(QString::fromUcs4(&c, 1));
    }
    return out;
}

QString trimSpacesAndTabs(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (begin < end && blank(text.at(begin)))
        ++begin;
    while (end > begin && blank(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

// What yt-dlp prints before it knows a value ("Unknown", " Unknown B/s", "NA", "--:--").
bool unknownSpeed(const QString& speed)
{
    // The pieces arrive trimmed, so " Unknown B/s" is caught here by its "Unknown " prefix.
    return speed.isEmpty() || speed == QLatin1String("Unknown") || speed == QLatin1String("NA")
        || speed.startsWith(QLatin1String("Unknown "));
}

bool unknownEta(const QString& eta)
{
    return eta.isEmpty() || eta == QLatin1String("Unknown") || eta == QLatin1String("NA")
        || eta == QLatin1String("--:--") || eta == QLatin1String("--:--:--");
}

// `text` without its first `count` user-perceived characters.
QString dropCharacters(const QString& text, qsizetype count)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    for (qsizetype seen = 0; seen < count; ++seen) {
        if (finder.toNextBoundary() == -1)
            return QString();
    }
    // With a `count` of 0 the finder still stands at the start, and the whole text comes back.
    return text.mid(finder.position());
}

// The text of an error line: addresses masked, cut and trimmed; none when nothing is left.
std::optional<QString> problemText(QString text, qsizetype drop)
{
    static const QRegularExpression link(QStringLiteral("https?://\\S+"),
                                         QRegularExpression::UseUnicodePropertiesOption);
    // Masking comes before the cut to 280 characters; the other way round, a shortened address
    // could stay in the text. The match runs to the next white space, so punctuation attached to
    // an address goes with it.
    text.replace(link, QStringLiteral("[link]"));
    text = leftCharacters(dropCharacters(text, drop), 280).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

// The program name of an option parser's usage error: one word, as "yt-dlp" or "yt_dlp".
bool programName(QStringView name)
{
    // Spaces and brackets fail the test below, so an ordinary log sentence that happens to contain
    // ": error: " is not taken for a usage error.
    if (name.isEmpty() || name.size() > 64)
        return false;
    for (const QChar c : name) {
        if (!(c.isLetterOrNumber() || c == QLatin1Char('.') || c == QLatin1Char('_')
              || c == QLatin1Char('-') || c == QLatin1Char('+')))
            return false;
    }
    return true;
}

QString parentOf(const QString& path)
{
    return QFileInfo(path).path();
}

} // namespace

OutputParser::OutputParser(TransferOptions options, Send send)
    : m_options(std::move(options))
    , m_send(std::move(send))
{
}

std::optional<QString> OutputParser::jsonString(const QString& value)
{
    auto blank = [](QChar c) {
        return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r');
    };
    qsizetype begin = 0;
    qsizetype end = value.size();
    while (begin < end && blank(value.at(begin)))
        ++begin;
    while (end > begin && blank(value.at(end - 1)))
        --end;
    // The length test rejects a lone quote, which would otherwise serve as both the opening and
    // the closing one.
    if (end - begin < 2 || value.at(begin) != QLatin1Char('"') || value.at(end - 1) != QLatin1Char('"'))
        return std::nullopt;
    QString out;
    out.reserve(end - begin);
    // Inside the quotes: every character but a quote, a backslash or a control character
    // stands for itself; a backslash starts one of JSON's eight escapes.
    for (qsizetype i = begin + 1; i < end - 1; ++i) {
        const QChar c = value.at(i);
        if (c == QLatin1Char('"') || c.unicode() < 0x20)
            return std::nullopt;
        if (c != QLatin1Char('\\')) {
            out.append(c);
            continue;
        }
        // A backslash right before the closing quote has nothing to escape, so the value is
        // refused.
        if (++i >= end - 1)
            return std::nullopt;
        switch (value.at(i).unicode()) {
        case '"': out.append(QLatin1Char('"')); break;
        case '\\': out.append(QLatin1Char('\\')); break;
        case '/': out.append(QLatin1Char('/')); break;
        case 'b': out.append(QChar(0x08)); break;
        case 'f': out.append(QChar(0x0C)); break;
        case 'n': out.append(QChar(0x0A)); break;
        case 'r': out.append(QChar(0x0D)); break;
        case 't': out.append(QChar(0x09)); break;
        case 'u': {
            // `i` is at the "u" and `end - 2` is the last character inside the quotes, so all four
            // digits must fit before the closing quote.
            if (i + 4 > end - 2)
                return std::nullopt;
            bool hex = false;
            const ushort unit = value.mid(i + 1, 4).toUShort(&hex, 16);
            // toUShort alone is too lenient: it also takes forms such as "0x1F" or "+12F". Each of
            // the four characters must therefore be a hex digit itself.
            for (qsizetype k = i + 1; k <= i + 4; ++k) {
                const char16_t digit = value.at(k).unicode();
                if (!((digit >= u'0' && digit <= u'9') || (digit >= u'a' && digit <= u'f')
                      || (digit >= u'A' && digit <= u'F')))
                    hex = false;
            }
            if (!hex)
                return std::nullopt;
            // A character beyond U+FFFF comes as two escapes; appending each unit in turn rebuilds
            // its surrogate pair.
            out.append(QChar(unit));
            i += 4;
            break;
        }
        default:
            return std::nullopt;
        }
    }
    return out;
}

void OutputParser::parse(const QString& line)
{
    errorLine(line);

    // Only the first bar separates key from value; later ones stay in the value, which progress()
    // relies on.
    const qsizetype bar = line.indexOf(QLatin1Char('|'));
    if (bar < 0)
        return;
    const QStringView key = QStringView(line).left(bar);
    const QString value = line.mid(bar + 1);

    // An unreadable title sends nothing, whereas an unreadable artist or profile below still sends
    // an event with empty text.
    if (key == QLatin1String("TITLE")) {
        const std::optional<QString> title = jsonString(value);
        if (!title)
            return;
        m_send(TransferEvent::title(joinPieces(leftCharacters(*title, 160), isNewline)));
    } else if (key == QLatin1String("ARTIST")) {
        const QString artist = jsonString(value).value_or(QString());
        m_send(TransferEvent::artist(joinPieces(leftCharacters(artist, 120), isControl)));
    } else if (key == QLatin1String("PROFILE")) {
        QString profile = jsonString(value).value_or(QString());
        if (!Transfer::validLink(profile))
            profile.clear();
        m_send(TransferEvent::profile(profile));
    } else if (key == QLatin1String("PROGRESS")) {
        progress(value);
    } else if (key == QLatin1String("PROCESS")) {
        m_send(TransferEvent::progress(std::nullopt, QStringLiteral("Finishing file…")));
    } else if (key == QLatin1String("SAVED")) {
        // A value that is not a JSON string is passed over without touching the problem text.
        if (const std::optional<QString> path = jsonString(value))
            saved(*path);
    }
}

// The latest error replaces the earlier one, but an "ERROR:" line with no text after it leaves the
// earlier one standing.
void OutputParser::errorLine(const QString& line)
{
    if (line.startsWith(QLatin1String("ERROR:"))) {
        if (std::optional<QString> text = problemText(line, 6))
            m_problem = std::move(text);
        return;
    }
    // An option parser's usage error ("yt-dlp: error: no such option: …") comes without an
    // ERROR line; it is what an outdated yt-dlp says about our command line.
    static const QLatin1String marker(": error: ");
    const qsizetype at = line.indexOf(marker);
    if (at <= 0 || !programName(QStringView(line).left(at)))
        return;
    const QString text = line.mid(at + marker.size());
    // Needed because the "error: " prefix added below would keep problemText from ever finding the
    // text empty.
    if (text.trimmed().isEmpty())
        return;
    if (std::optional<QString> problem = problemText(QStringLiteral("error: ") + text, 0)) {
        // Skips the seven characters of "error: ". From "yt-dlp: error: no such option: --x" the
        // problem becomes "error: no such option: --x" and the usage error "no such option: --x".
        m_usageError = problem->mid(7);
        m_problem = std::move(problem);
    }
}

// Takes percentage, speed and remaining time. " 45.2%|1.2MiB/s|00:31" gives the fraction 0.452 and
// the text "45.2%  ·  1.2MiB/s  ·  ETA 00:31". Empty pieces are skipped before counting, so a
// record with an empty field is dropped whole.
void OutputParser::progress(const QString& value)
{
    QStringList pieces = value.split(QLatin1Char('|'), Qt::SkipEmptyParts);
    if (pieces.size() != 3)
        return;
    for (QString& piece : pieces)
        piece = trimSpacesAndTabs(piece);

    QString number = pieces.at(0);
    number.remove(QLatin1Char('%'));
    bool reads = false;
    const double percent = number.toDouble(&reads);
    std::optional<double> fraction;
    if (reads)
        fraction = std::isnan(percent) ? 0.0 : std::clamp(percent / 100.0, 0.0, 1.0);

    QStringList parts;
    parts.append(reads ? pieces.at(0) : QStringLiteral("Downloading"));
    if (!unknownSpeed(pieces.at(1)))
        parts.append(pieces.at(1));
    if (!unknownEta(pieces.at(2)))
        parts.append(QStringLiteral("ETA ") + pieces.at(2));
    m_send(TransferEvent::progress(fraction, parts.join(QStringLiteral("  ·  "))));
}

void OutputParser::saved(const QString& path)
{
    // A relative path would be resolved against our own working folder, which says nothing
    // about where yt-dlp wrote; yt-dlp reports absolute paths.
    const QString clean = path.startsWith(QLatin1Char('/')) ? QDir::cleanPath(path) : QString();
    // canonicalFilePath resolves symbolic links, matching the resolved destination, and returns an
    // empty string for a file that does not exist.
    const QString file = clean.isEmpty() ? QString() : QFileInfo(clean).canonicalFilePath();

    const bool accepted = [&] {
        if (file.isEmpty() || !m_destination)
            return false;
        const QString folder = parentOf(file);
        if (folder != *m_destination) {
            // For a destination /d this admits /d/list/a.mp4 but not /d/list/more/a.mp4, and only
            // for playlist jobs with subfolders turned on.
            const bool oneSubfolder = m_options.playlist && m_options.tune().subfolders
                && folder != QLatin1String("/") && parentOf(folder) == *m_destination;
            if (!oneSubfolder)
                return false;
        }
        // The suffix is what follows the last dot, lowercased, so "Song.MP3" is compared as "mp3".
        if (QFileInfo(file).suffix().toLower() != m_options.ext())
            return false;
        struct stat status {};
        // Directories, other special files and empty files are refused. The fields of `status` are
        // read only once stat has succeeded.
        return ::stat(QFile::encodeName(file).constData(), &status) == 0
            && S_ISREG(status.st_mode) && status.st_size > 0;
    }();
    if (!accepted) {
        m_problem = unverified;
        return;
    }
    // With skip on, a path reported again is neither counted nor announced twice; with it off,
    // each report counts.
    if (m_options.tune().skip && m_files.contains(file))
        return;
    // The list and the count are updated before the event goes out, so a receiver that reads them
    // back already finds this file.
    m_files.append(file);
    ++m_verified;
    m_send(TransferEvent::saved(file));
}
