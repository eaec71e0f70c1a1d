/*
 * Manages the autostart entry that starts the program at login, and reads the program out of
 * desktop entries in general. registerItem() writes an entry whose Exec value comes from
 * execValue(); status() reads it back through readEntry() and execProgram(), which undoes that
 * quoting. The two conversions must stay inverse to each other, or a registered item would no
 * longer be recognised. No state is cached: each query reads the file again.
 */
#include "LoginItem.h"

#include "ReplaceFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace platform {

namespace {

const QString entryName = QStringLiteral("net.ostrelvideodownloader.desktop");

// An autostart entry is a few lines; anything much larger is not ours.
constexpr qint64 longestEntry = 64 * 1024;

bool isControl(QChar c)
{
    return c.category() == QChar::Other_Control;
}

// Undoes the escapes of a desktop entry string value; none for an unknown escape.
std::optional<QString> unescapeString(const QString& value)
{
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c != QLatin1Char('\\')) {
            out.append(c);
            continue;
        }
        // A backslash at the very end has nothing to escape, so the value is malformed.
        if (++i == value.size())
            return std::nullopt;
        switch (value.at(i).unicode()) {
        case u's': out.append(QLatin1Char(' ')); break;
        case u'n': out.append(QLatin1Char('\n')); break;
        case u't': out.append(QLatin1Char('\t')); break;
        case u'r': out.append(QLatin1Char('\r')); break;
        case u'\\': out.append(QLatin1Char('\\')); break;
        default: return std::nullopt;
        }
    }
    return out;
}

// What the main group of an entry says. A missing key leaves its default, and a repeated key takes
// its last value.
struct Entry {
    std::optional<QString> exec;
    bool hidden = false;
    bool switchedOff = false;
};

std::optional<Entry> readEntry(const QString& path)
{
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Reading one byte past the limit tells a file of exactly 64 KiB, which is accepted, from a
    // larger one without loading all of it.
    const QByteArray bytes = file.read(longestEntry + 1);
    if (bytes.size() > longestEntry)
        return std::nullopt;
    Entry entry;
    bool inMainGroup = false;
    for (const QByteArray& raw : bytes.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            // Other groups, such as those for desktop actions, may have an Exec of their own;
            // their keys must not override the main one.
            inMainGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inMainGroup)
            continue;
        // Split at the first equals sign only, so a command may contain more of them.
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals < 0)
            continue;
        const QString key = line.left(equals).trimmed();
        const QString value = line.mid(equals + 1).trimmed();
        if (key == QLatin1String("Exec"))
            entry.exec = value;
        else if (key == QLatin1String("Hidden"))
            entry.hidden = value == QLatin1String("true");
        else if (key == QLatin1String("X-GNOME-Autostart-enabled"))
            entry.switchedOff = value == QLatin1String("false");
    }
    return entry;
}

} // namespace

bool LoginItem::samePath(const QString& a, const QString& b)
{
    if (a == b)
        return true;
    // Canonical paths see through links. They are empty for files that do not exist, and without
    // the emptiness test two different missing files would compare as equal.
    const QString left = QFileInfo(a).canonicalFilePath();
    return !left.isEmpty() && left == QFileInfo(b).canonicalFilePath();
}

// Hidden and X-GNOME-Autostart-enabled play no part here; only status() takes them into account.
std::optional<QString> LoginItem::entryProgram(const QString& path)
{
    const std::optional<Entry> entry = readEntry(path);
    if (!entry || !entry->exec)
        return std::nullopt;
    return execProgram(*entry->exec);
}

LoginItem::LoginItem(QString folder, QString program)
    : m_folder(std::move(folder)), m_program(std::move(program))
{
    if (m_folder.isEmpty()) {
        QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
        if (config.isEmpty())
            config = QDir::homePath() + QStringLiteral("/.config");
        m_folder = config + QStringLiteral("/autostart");
    }
    if (m_program.isEmpty())
        m_program = QCoreApplication::applicationFilePath();
}

QString LoginItem::entryPath() const
{
    return m_folder + QLatin1Char('/') + entryName;
}

LoginItem::Status LoginItem::status() const
{
    const std::optional<Entry> entry = readEntry(entryPath());
    if (!entry || !entry->exec || entry->hidden || entry->switchedOff)
        return Status::notRegistered;
    const std::optional<QString> started = execProgram(*entry->exec);
    // An entry that starts another program, for instance a copy at a different place, counts as
    // not registered.
    return started && samePath(*started, m_program) ? Status::enabled : Status::notRegistered;
}

bool LoginItem::registerItem()
{
    // Checked before the folder is made, so a program path that cannot be written leaves nothing
    // behind on disk.
    const std::optional<QString> exec = execValue(m_program);
    if (!exec || !QDir().mkpath(m_folder))
        return false;
    const QString text = QStringLiteral("[Desktop Entry]\n"
                                        "Type=Application\n"
                                        "Name=Ostrel Video Downloader\n"
                                        "Exec=")
                         + *exec
                         + QStringLiteral("\n"
                                          "X-GNOME-Autostart-enabled=true\n");
    return replaceFile(entryPath(), text.toUtf8());
}

bool LoginItem::unregisterItem()
{
    const QString path = entryPath();
    // exists() follows links and is false for a dangling one, so the link is tested separately and
    // still removed. No entry at all counts as success.
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
        return true;
    return QFile::remove(path);
}

// Applies the layers from the inside out: quoting and "%%" first, then the string escape. The path
// /opt/a$b becomes "/opt/a\$b" and is written as "/opt/a\\$b".
std::optional<QString> LoginItem::execValue(const QString& program)
{
    if (program.isEmpty())
        return std::nullopt;
    // Inside quotes these four need a backslash; "%" starts a field code unless doubled.
    // The value is then a desktop entry string, whose own escape doubles every backslash.
    QString quoted = QStringLiteral("\"");
    for (const QChar c : program) {
        // A line feed would end the Exec line and let the rest of the path be read as further
        // keys, so control characters are refused.
        if (isControl(c))
            return std::nullopt;
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted.append(QLatin1Char('\\'));
        else if (c == QLatin1Char('%'))
            quoted.append(QLatin1Char('%'));
        quoted.append(c);
    }
    quoted.append(QLatin1Char('"'));
    // Comes last, so that it also doubles the backslashes added by the quoting; one backslash in
    // the path ends up as four.
    return quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
}

// Takes the layers off in reverse order: string escapes, quotes, then "%%". Only the first word is
// examined and arguments after it are ignored, so the value "/opt/a\\$b" --x gives /opt/a$b.
std::optional<QString> LoginItem::execProgram(const QString& value)
{
    const std::optional<QString> command = unescapeString(value);
    if (!command)
        return std::nullopt;
    const QString& text = *command;
    qsizetype i = 0;
    while (i < text.size() && (text.at(i) == QLatin1Char(' ') || text.at(i) == QLatin1Char('\t')))
        ++i;
    QString argument;
    if (i < text.size() && text.at(i) == QLatin1Char('"')) {
        bool closed = false;
        for (++i; i < text.size(); ++i) {
            const QChar c = text.at(i);
            if (c == QLatin1Char('"')) {
                closed = true;
                ++i;
                break;
            }
            if (c == QLatin1Char('\\')) {
                if (++i == text.size())
                    return std::nullopt;
                const QChar next = text.at(i);
                // Accepts just the four characters that execValue() escapes; a backslash before
                // anything else makes the value invalid.
                if (next != QLatin1Char('"') && next != QLatin1Char('`') && next != QLatin1Char('$')
                    && next != QLatin1Char('\\'))
                    return std::nullopt;
                argument.append(next);
                continue;
            }
            argument.append(c);
        }
        // The closing quote must end the word: "/opt/a"b is refused, as is a quote that never
        // closes.
        if (!closed || (i < text.size() && text.at(i) != QLatin1Char(' ') && text.at(i) != QLatin1Char('\t')))
            return std::nullopt;
    } else {
        while (i < text.size() && text.at(i) != QLatin1Char(' ') && text.at(i) != QLatin1Char('\t'))
            argument.append(text.at(i++));
    }
    // Field codes stand for what the launcher hands in; the program itself has none but "%%".
    QString program;
    for (qsizetype j = 0; j < argument.size(); ++j) {
        if (argument.at(j) != QLatin1Char('%')) {
            program.append(argument.at(j));
            continue;
        }
        // A single "%" in the program word is a field code or a stray sign, and neither gives a
        // definite path. In "app %U" the code stands in a later word and does no harm.
        if (j + 1 == argument.size() || argument.at(j + 1) != QLatin1Char('%'))
            return std::nullopt;
        program.append(QLatin1Char('%'));
        ++j;
    }
    // Reached with an empty Exec value or an empty pair of quotes.
    if (program.isEmpty())
        return std::nullopt;
    return program;
}

} // namespace platform
