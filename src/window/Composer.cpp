/*
 * Builds the card in which links are entered and download options chosen, and keeps it matched to
 * the window and its Library. Edits travel outward: the field hands its text to the window, while
 * the switch and the playlist box store a changed copy of the settings in the Library. refresh()
 * brings the state back and writes it into the widgets, with m_updating set so that those writes
 * are not taken for edits. The option menus are filled from the Library as they open. Focus
 * changes of the field reach the window through an event filter, and detach() must cut these ties
 * before the window goes away.
 */
#include "window/Composer.h"

#include "library/Library.h"
#include "ui/ActionStyle.h"
#include "ui/Controls.h"
#include "window/DownloadWindow.h"
#include "window/OptionMenus.h"
#include "ui/Symbol.h"
#include "ui/Theme.h"

#include <QAbstractTextDocumentLayout>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTextBlock>
#include <QVBoxLayout>

namespace {

// The field stops growing at this many text lines; a longer batch scrolls inside it, without a
// visible bar.
constexpr int kMaxLines = 3;

// Recolours a copy of the label's own palette, so the other colour roles stay as they were.
QLabel* captionLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // Without this a caption holding markup characters could be taken for rich text.
    label->setTextFormat(Qt::PlainText);
    label->setFont(theme::font(11, QFont::Medium));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, theme::muted());
    label->setPalette(palette);
    return label;
}

// The rounded ink panel behind the link field, outlined lime while the field has focus.
class LinkRow : public QWidget {
public:
    // The window is passed apart from the parent, because the row sits inside the composer but
    // reads the focus flag from the window.
    LinkRow(DownloadWindow* window, QWidget* parent) : QWidget(parent), m_window(window) {}

protected:
    // The focus state is read afresh at each paint and not stored here, so a focus change shows
    // only after something asks for a repaint; refresh() does.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        // A one-pixel pen is centred on its path, so the path is moved in by half a pixel. In a
        // row 400 wide it runs from 0.5 to 399.5 and the stroke fills the first and last pixel
        // columns exactly; on the bare edge half of it would be cut off.
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
        painter.fillPath(shape, theme::ink());
        painter.setPen(QPen(m_window->focused() ? theme::lime() : theme::line(), 1));
        painter.drawPath(shape);
    }

private:
    DownloadWindow* m_window;
};

} // namespace

// Sets the field up to show no frame, scroll bars or background of its own, since LinkRow paints
// what lies behind it. Its height is fixed by fitHeight() and not by the layout.
LinkEdit::LinkEdit(QWidget* parent) : QPlainTextEdit(parent)
{
    setFrameShape(QFrame::NoFrame);
    setFont(theme::font(14));
    setPlaceholderText(QStringLiteral("Paste a video link here, or find one below"));
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Tab moves on to the next control instead of typing a tab character into a link.
    setTabChangesFocus(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    document()->setDocumentMargin(2);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(theme::clearTextEditStyle());
    setAccessibleName(QStringLiteral("Video link"));
    // Two signals are needed: an edit changes the text, but a change of width can wrap the same
    // text onto more or fewer lines, which only the layout's signal reports.
    connect(this, &QPlainTextEdit::textChanged, this, &LinkEdit::fitHeight);
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            &LinkEdit::fitHeight);
}

// Works out the height that shows the whole text within the line limit. With a line spacing of 17
// and the margin of 2, two lines give 2 * 17 + 2 * 2 + 2 = 40, and five lines are held at three,
// giving 57.
QSize LinkEdit::sizeHint() const
{
    const QFontMetrics metrics(font());
    // A plain text layout reports its document height in lines, not pixels, so the value can be
    // bounded as a line count. The lower bound keeps room for one line.
    const int lines = qBound(1, int(document()->documentLayout()->documentSize().height()), kMaxLines);
    return {200, lines * metrics.lineSpacing() + 2 * int(document()->documentMargin()) + 2};
}

void LinkEdit::fitHeight()
{
    const int height = sizeHint().height();
    // Setting the height resizes the field, which can lead the layout to report again and return
    // here; the comparison ends that loop.
    if (height != this->height()) {
        setFixedHeight(height);
        updateGeometry();
    }
}

void LinkEdit::keyPressEvent(QKeyEvent* event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Enter on the number pad carries the keypad flag, which would otherwise make it differ from a
    // plain Return.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (enter && modifiers == Qt::NoModifier) {
        emit submitted();
        return;
    }
    // Shift-Return or Alt-Return types a line break for a hand-written batch.
    if (enter && (modifiers == Qt::ShiftModifier || modifiers == Qt::AltModifier)) {
        insertPlainText(QStringLiteral("\n"));
        return;
    }
    // Return with Ctrl, or with several modifiers at once, also ends up here and gets the base
    // class's handling.
    QPlainTextEdit::keyPressEvent(event);
}

// Inserted text replaces the selection and keeps its line breaks, so several copied lines become a
// batch. A null source or one without text changes nothing.
void LinkEdit::insertFromMimeData(const QMimeData* source)
{
    // The field takes plain text alone, as Qt's own insertion does here, but asks the source
    // only for that: Qt 6.4's insertion crashes on a clipboard whose owner did not answer in
    // time (a paste, or a middle click, while another program hangs).
    if (source && source->hasText())
        insertPlainText(source->text());
}

// Builds the option row first, then the link row, and calls refresh() last because it writes to
// widgets of both. The window must already have its model, which is read here.
Composer::Composer(DownloadWindow* window) : QWidget(window), m_window(window)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(19, 19, 19, 19);
    column->setSpacing(17);

    auto* first = new QHBoxLayout;
    first->setSpacing(17);
    column->addLayout(first);

    m_paste = new ActionButton(QStringLiteral("Paste Link"), QStringLiteral("link.badge.plus"), true, this);
    m_paste->setShortcut(QKeySequence(QStringLiteral("Ctrl+L")));
    connect(m_paste, &QAbstractButton::clicked, this, [this] { m_window->paste(); });
    first->addWidget(m_paste, 0, Qt::AlignVCenter);

    m_smartBlock = new QWidget(this);
    m_smartBlock->setToolTip(QStringLiteral("Start a single pasted link immediately with these settings"));
    auto* smartColumn = new QVBoxLayout(m_smartBlock);
    smartColumn->setContentsMargins(0, 0, 0, 0);
    smartColumn->setSpacing(3);
    auto* smartCaption = new QHBoxLayout;
    smartCaption->setSpacing(3);
    smartCaption->addWidget(new SymbolView(QStringLiteral("lightbulb"), 12, theme::muted(), m_smartBlock));
    smartCaption->addWidget(captionLabel(QStringLiteral("Smart"), m_smartBlock));
    smartColumn->addLayout(smartCaption);
    m_smart = new Switch(m_smartBlock);
    m_smart->setAccessibleName(QStringLiteral("Smart Mode"));
    connect(m_smart, &QAbstractButton::toggled, this, [this](bool on) {
        // refresh() sets this switch too; without the guard its write would be stored as though
        // the user had made it.
        if (m_updating)
            return;
        // The whole set is read at the moment of the click, changed in one place and handed back,
        // so the other preferences keep their current values.
        Preferences preferences = m_window->model()->preferences();
        preferences.smart = on;
        m_window->model()->setPreferences(preferences);
    });
    smartColumn->addWidget(m_smart, 0, Qt::AlignHCenter);
    // A nested layout can be aligned only after it has been added to its parent layout, so this
    // has to follow addLayout().
    smartColumn->setAlignment(smartCaption, Qt::AlignHCenter);
    first->addWidget(m_smartBlock, 0, Qt::AlignVCenter);

    first->addWidget(new Divider(34, this), 0, Qt::AlignVCenter);

    auto* menus = new QHBoxLayout;
    menus->setSpacing(14);
    // The menu handlers below keep this pointer, so the Library has to live as long as these menus
    // can open.
    Library* library = m_window->model();

    m_mediaButton = new MenuButton(110, this);
    m_mediaMenu = new QMenu(m_mediaButton);
    m_mediaButton->setMenu(m_mediaMenu);
    connect(m_mediaMenu, &QMenu::aboutToShow, this, [this, library] { optionmenus::fillMedia(m_mediaMenu, library); });
    menus->addWidget(field(QStringLiteral("Download"), nullptr, m_mediaButton));

    m_qualityButton = new MenuButton(118, this);
    m_qualityMenu = new QMenu(m_qualityButton);
    m_qualityButton->setMenu(m_qualityMenu);
    connect(m_qualityMenu, &QMenu::aboutToShow, this,
            [this, library] { optionmenus::fillQuality(m_qualityMenu, library); });
    menus->addWidget(field(QStringLiteral("Quality"), &m_qualityCaption, m_qualityButton));

    m_formatButton = new MenuButton(106, this);
    m_formatMenu = new QMenu(m_formatButton);
    m_formatButton->setMenu(m_formatMenu);
    connect(m_formatMenu, &QMenu::aboutToShow, this,
            [this, library] { optionmenus::fillFormat(m_formatMenu, library); });
    // The caption given here is a first value: refresh() replaces it, like the Quality caption,
    // with one that depends on the options. That is why these two labels are kept in members.
    menus->addWidget(field(QStringLiteral("For Mac OS"), &m_formatCaption, m_formatButton));

    m_folderButton = new MenuButton(152, this);
    m_folderMenu = new QMenu(m_folderButton);
    m_folderButton->setMenu(m_folderMenu);
    // The save folder is looked up when the entry is chosen, not when the menu is filled, so it
    // follows a change made in between.
    connect(m_folderMenu, &QMenu::aboutToShow, this, [this, library] {
        optionmenus::fillFolders(
            m_folderMenu, library, [this] { m_window->choose(); },
            [this] { m_window->openFolder(m_window->model()->options().directory); });
    });
    menus->addWidget(field(QStringLiteral("Save to"), nullptr, m_folderButton));
    first->addLayout(menus);

    first->addStretch(1);

    m_playlist = new CheckBox(QStringLiteral("Playlist"), this);
    m_playlist->setToolTip(QStringLiteral("Download the full playlist or channel"));
    m_playlist->setFont(theme::font(13, QFont::Medium));
    m_playlist->setCursor(Qt::PointingHandCursor);
    connect(m_playlist, &QCheckBox::toggled, this, [this](bool on) {
        // Same guard as for the Smart switch: only a change by the user may reach the Library.
        if (m_updating)
            return;
        TransferOptions options = m_window->model()->options();
        options.playlist = on;
        m_window->model()->setOptions(options);
    });
    first->addWidget(m_playlist, 0, Qt::AlignVCenter);

    column->addWidget(buildLinkRow());

    // The option menus are filled when they open (their check marks cost the start a
    // millisecond and more); until then they hold nothing.
    refresh();
}

// Stacks a caption over a control. Adding the control to this layout makes the new slot its
// parent, so the slot owns it from then on. Pass null for captionOut when the caption never
// changes.
QWidget* Composer::field(const QString& caption, QLabel** captionOut, QWidget* content)
{
    auto* slot = new QWidget(this);
    auto* stack = new QVBoxLayout(slot);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(4);
    QLabel* label = captionLabel(caption, slot);
    label->setAlignment(Qt::AlignHCenter);
    if (captionOut)
        *captionOut = label;
    stack->addWidget(label, 0, Qt::AlignHCenter);
    stack->addWidget(content, 0, Qt::AlignHCenter);
    return slot;
}

// Creates the field, its buttons and the tools menu, and must run before refresh() or
// rebuildMenus(), which use them unchecked.
QWidget* Composer::buildLinkRow()
{
    m_linkRow = new LinkRow(m_window, this);
    auto* row = new QHBoxLayout(m_linkRow);
    row->setContentsMargins(14, 7, 7, 7);
    row->setSpacing(12);

    row->addWidget(new SymbolView(QStringLiteral("link"), 17, theme::muted(), m_linkRow), 0, Qt::AlignVCenter);

    m_field = new LinkEdit(m_linkRow);
    // Focus events have no signal, so eventFilter() watches for them.
    m_field->installEventFilter(this);
    connect(m_field, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_updating)
            m_window->setLinks(m_field->toPlainText());
    });
    // Return does not pass through the Download button, so it reaches download() even while
    // refresh() has that button disabled.
    connect(m_field, &LinkEdit::submitted, this, [this] { m_window->download(); });
    row->addWidget(m_field, 1, Qt::AlignVCenter);

    m_clear = new SymbolButton(QStringLiteral("xmark.circle.fill"), 16, QSize(22, 22), m_linkRow);
    m_clear->setToolTip(QStringLiteral("Clear link"));
    m_clear->setAccessibleName(QStringLiteral("Clear link"));
    m_clear->setFocusPolicy(Qt::NoFocus);
    // A click on the button leaves the keyboard in the field: Qt would hand it to the nearest
    // ancestor that takes a click's focus, unless the one the button stands for has it.
    m_clear->setFocusProxy(m_field);
    // This empties the window's links, not the field; the field follows when refresh() finds that
    // the two differ.
    connect(m_clear, &QAbstractButton::clicked, this, [this] { m_window->setLinks(QString()); });
    row->addWidget(m_clear, 0, Qt::AlignVCenter);

    m_tools = new SymbolButton(QStringLiteral("ellipsis.circle"), 19, QSize(26, 26), m_linkRow);
    m_tools->setToolTip(QStringLiteral("Link tools"));
    m_tools->setAccessibleName(QStringLiteral("Link tools"));
    m_toolsMenu = new QMenu(m_tools);
    connect(m_toolsMenu->addAction(QStringLiteral("Import TXT or JSON links…")), &QAction::triggered, this,
            [this] { m_window->importLinks(); });
    m_exportMenu = m_toolsMenu->addMenu(QStringLiteral("Export links"));
    connect(m_exportMenu->addAction(QStringLiteral("Text file…")), &QAction::triggered, this,
            [this] { m_window->exportLinks(false); });
    connect(m_exportMenu->addAction(QStringLiteral("JSON file…")), &QAction::triggered, this,
            [this] { m_window->exportLinks(true); });
    connect(m_toolsMenu->addAction(QStringLiteral("Open a local file in Media Tools…")), &QAction::triggered,
            this, [this] { m_window->openLocal(); });
    connect(m_toolsMenu->addAction(QStringLiteral("Manage subscriptions…")), &QAction::triggered, this,
            [this] { m_window->openSettings(SettingsPage::subscriptions); });
    // The entries of this menu are made once and stay; only whether exporting is possible has to
    // be worked out again at each opening.
    connect(m_toolsMenu, &QMenu::aboutToShow, this,
            [this] { m_exportMenu->menuAction()->setEnabled(exportAllowed()); });
    m_tools->setMenu(m_toolsMenu);
    row->addWidget(m_tools, 0, Qt::AlignVCenter);

    m_download = new ActionButton(QStringLiteral("Download"), QStringLiteral("arrow.down.to.line"), false, m_linkRow);
    m_download->setShortcut(QKeySequence(QStringLiteral("Ctrl+Return")));
    connect(m_download, &QAbstractButton::clicked, this, [this] { m_window->download(); });
    row->addWidget(m_download, 0, Qt::AlignVCenter);
    return m_linkRow;
}

// One item that is not a tool job is enough. An empty list, or one holding tool jobs alone, gives
// false.
bool Composer::exportAllowed() const
{
    for (const Item& item : m_window->model()->items())
        if (!item.tool)
            return true;
    return false;
}

// The folder callbacks repeat those in the constructor, so a change to one set belongs in the
// other as well.
void Composer::rebuildMenus()
{
    Library* library = m_window->model();
    optionmenus::fillMedia(m_mediaMenu, library);
    optionmenus::fillQuality(m_qualityMenu, library);
    optionmenus::fillFormat(m_formatMenu, library);
    optionmenus::fillFolders(
        m_folderMenu, library, [this] { m_window->choose(); },
        [this] { m_window->openFolder(m_window->model()->options().directory); });
    m_exportMenu->menuAction()->setEnabled(exportAllowed());
}

void Composer::refresh()
{
    // Held until the last line, because the setters below emit the same signals as a user's edit.
    // An early return in between would leave the composer deaf to the user.
    m_updating = true;
    const Library* library = m_window->model();
    const TransferOptions& options = library->options();

    // Setting the text resets the cursor and the undo history, so it is done only when the window
    // holds something else. Text just typed is already equal and the cursor stays put.
    if (m_field->toPlainText() != m_window->links()) {
        m_field->setPlainText(m_window->links());
        m_field->moveCursor(QTextCursor::End);
    }
    m_clear->setVisible(!m_window->links().isEmpty());
    // Blank text counts as no link here but not for the clear button: a field of two spaces can be
    // cleared but not downloaded.
    m_download->setEnabled(!m_window->links().trimmed().isEmpty());
    m_smart->setChecked(library->preferences().smart);
    m_playlist->setChecked(options.playlist);

    m_mediaButton->setFace(optionmenus::mediaTitle(), optionmenus::mediaValue(options));
    m_qualityButton->setFace(optionmenus::qualityTitle(options), optionmenus::qualityValue(options));
    m_formatButton->setFace(optionmenus::formatTitle(options), optionmenus::formatValue(options));
    m_folderButton->setFace(optionmenus::folderTitle(), optionmenus::folderValue(options.directory));
    m_folderButton->setToolTip(options.directory);
    m_qualityCaption->setText(optionmenus::qualityCaption(options));
    m_formatCaption->setText(optionmenus::formatCaption(options));
    m_exportMenu->menuAction()->setEnabled(exportAllowed());
    // The row's outline depends on the window's focus flag, which no setter above touches, so the
    // repaint is asked for here.
    m_linkRow->update();
    m_updating = false;
}

void Composer::detach()
{
    // Taking the field down can still cause focus or text changes. Without these two calls they
    // would reach setFocused() or setLinks() on a window that is being destroyed. The field's own
    // link to fitHeight() stays, as its receiver is the field.
    m_field->removeEventFilter(this);
    m_field->disconnect(this);
}

bool Composer::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_field) {
        // A menu over the field (its own, or one of the menu bar's) leaves the keyboard with it:
        // the field gets it back when the menu closes, and its Edit commands act on the field.
        if (event->type() == QEvent::FocusIn)
            m_window->setFocused(true);
        else if (event->type() == QEvent::FocusOut
                 && static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason)
            m_window->setFocused(false);
    }
    // The events are only observed; passing them on lets the field handle its own focus.
    return QWidget::eventFilter(watched, event);
}

// The fill is translucent, so the window's background shows through. No outline is drawn, so the
// half-pixel inset of LinkRow is not needed.
void Composer::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    card.addRoundedRect(QRectF(rect()), 16, 16);
    painter.fillPath(card, theme::wash());
}
