#pragma once

#include <QString>
#include <optional>

namespace platform {

// Opening the application at login, through an XDG autostart entry
// "net.ostrelvideodownloader.desktop" in the autostart folder.
//
// The status values keep the numbering the settings rely on (enabled is 1). An entry that
// needs the user's approval does not exist on this platform.
class LoginItem {
public:
    enum class Status { notRegistered = 0, enabled = 1, requiresApproval = 2, notFound = 3 };

    // `folder` empty: "$XDG_CONFIG_HOME/autostart". `program` empty: this executable.
    explicit LoginItem(QString folder = {}, QString program = {});

    QString folder() const { return m_folder; }
    QString program() const { return m_program; }
    // Where the entry lives.
    QString entryPath() const;

    // Enabled exactly when our entry is there, is not switched off, and starts this program.
    Status status() const;
    // Writes the entry atomically; false (nothing written) when the program path cannot be
    // written into an entry or the folder cannot be written.
    bool registerItem();
    // Removes the entry; true also when there was none.
    bool unregisterItem();

    // The Exec value that starts `program` with no arguments: quoted and escaped so that
    // spaces, quotes, "`", "$", "\" and "%" reach the program path unchanged. None for a
    // path holding a control character, which no entry line can carry safely.
    static std::optional<QString> execValue(const QString& program);
    // The first argument of an Exec value, with its escapes undone; none when malformed.
    static std::optional<QString> execProgram(const QString& value);
    // The program the desktop entry file at `path` starts: the first argument of the Exec key
    // of its [Desktop Entry] group, escapes undone; none without a readable entry or Exec.
    static std::optional<QString> entryProgram(const QString& path);
    // Whether `started` (a program of an Exec line) names the same file as `program`.
    static bool samePath(const QString& started, const QString& program);

private:
    QString m_folder;
    QString m_program;
};

} // namespace platform
