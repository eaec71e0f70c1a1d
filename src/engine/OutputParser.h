#pragma once

#include "library/TransferEvent.h"
#include "library/TransferOptions.h"
#include "platform/LineSplitter.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// The splitter every child's output goes through; it lives with the child-process type.
using platform::LineSplitter;

// Reads the lines of one yt-dlp job: the records its print and progress templates write
// ("KEY|value") and its own error lines. Recognised records become events through `send`;
// error lines and files that fail the saved-file check become the job's problem text.
class OutputParser {
public:
    using Send = std::function<void(const TransferEvent&)>;

    OutputParser(TransferOptions options, Send send);

    // The save folder, standardised and with symbolic links resolved; saved files are
    // checked against it. Without one every saved file fails the check.
    void setDestination(const QString& resolvedFolder) { m_destination = resolvedFolder; }
    const std::optional<QString>& destination() const { return m_destination; }

    // One output line without its line feed.
    void parse(const QString& line);

    // Verified saved files in report order (absolute, resolved paths).
    const QStringList& files() const { return m_files; }
    qint64 verified() const { return m_verified; }
    const std::optional<QString>& problem() const { return m_problem; }
    void setProblem(const QString& text) { m_problem = text; }
    // The text of yt-dlp's last usage error ("no such option: …"), which its option parser
    // writes before it ends with status 2.
    const std::optional<QString>& usageError() const { return m_usageError; }

    // A value that is exactly one JSON string (quotes required, escapes resolved), read as
    // strictly as a JSON parser reads it: only JSON's escapes, no raw control characters.
    static std::optional<QString> jsonString(const QString& value);

private:
    void errorLine(const QString& line);
    void progress(const QString& value);
    void saved(const QString& path);

    TransferOptions m_options;
    Send m_send;
    std::optional<QString> m_destination;
    QStringList m_files;
    qint64 m_verified = 0;
    std::optional<QString> m_problem;
    std::optional<QString> m_usageError;
};
