#pragma once

#include "ui/DesktopService.h"

#include <QList>
#include <QStringList>
#include <QUrl>
#include <functional>

namespace testsupport {

// The desktop as a test sees it: what the views hand to it is recorded and answered at once,
// and the clipboard a paste reads is the test's own. What the views copy still lands on the
// application's clipboard, as with the real service.
class RecordingDesktop : public DesktopService {
public:
    // The file manager is looked for on a bus that does not exist, never the user's.
    RecordingDesktop();

    // What was opened, and what `open` answers.
    QList<QUrl> opened;
    bool openWorks = true;
    // The files asked to be shown in the file manager, and what `reveal` answers.
    QStringList revealed;
    bool revealWorks = true;
    // The folders asked to be shown, and what `showFolder` answers.
    QStringList folders;
    bool folderWorks = true;
    // Whether `reveal` and `showFolder` follow the real service's rules (the file manager,
    // which is never there, then `open` above) instead of answering themselves.
    bool realFileManagerRules = false;
    // What `clipboardText` answers.
    QString clipboard;

    void open(const QUrl& url, Done done) override;
    void reveal(const QString& file, Done done) override;
    void showFolder(const QString& folder, Done done) override;
    QString clipboardText() const override;

private:
    // Runs `realRules` with `done` when the real rules are asked for, else tells `done` `works`.
    void answer(bool works, Done done, const std::function<void(Done)>& realRules) const;
};

} // namespace testsupport
