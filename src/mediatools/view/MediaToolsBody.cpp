// The layout of the Media Tools sheet and how it follows the sheet's state.
#include "mediatools/view/MediaTools.h"

#include "mediatools/view/MediaToolsParts.h"
#include "ui/Controls.h"
#include "ui/Symbol.h"
#include "ui/Theme.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QSpacerItem>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;
using mediaview::CopyChoice;
using mediaview::ElidedLabel;
using mediaview::ToolTile;

namespace {

// White at 72% opacity lets some of the panel colour through, which sets captions, notes and
// status text back from the pure white of the titles.
QColor secondary()
{
    QColor colour(Qt::white);
    colour.setAlphaF(0.72f);
    return colour;
}

// Setting a role without naming a colour group sets it for the active, inactive and disabled
// groups alike. A label painted here therefore keeps its colour while the options are disabled, in
// place of the dimmed white that build() puts in the sheet's palette.
void paint(QWidget* widget, const QColor& text)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Text, text);
    widget->setPalette(palette);
}

QLabel* wrappingLabel(const QString& name, int pixelSize, const QColor& colour, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setWordWrap(true);
    label->setFont(theme::font(pixelSize));
    // Text set later can come from outside, such as an error message in the warning label; plain
    // text keeps anything that looks like markup from being interpreted.
    label->setTextFormat(Qt::PlainText);
    paint(label, colour);
    return label;
}

// The field has no validator, so half-typed or wrong text stays visible as typed. range() judges
// it, and refresh() shows the verdict below the fields.
QLineEdit* trimField(const QString& name, const QString& placeholder, QWidget* parent)
{
    auto* field = new QLineEdit(parent);
    field->setObjectName(name);
    field->setPlaceholderText(placeholder);
    field->setAccessibleName(placeholder);
    QFont font = theme::font(13);
    font.setStyleHint(QFont::TypeWriter);
    field->setFont(font);
    // The adjacent literals are joined before arg() runs, so the one %1, the focus border, is
    // found in the whole style sheet.
    field->setStyleSheet(u"QLineEdit { background: rgba(255,255,255,0.06); border: 1px solid rgba(255,255,255,0.22);"
                         " border-radius: 6px; padding: 4px 7px; color: white; }"
                         " QLineEdit:focus { border-color: %1; }"_s.arg(MediaTools::accent().name()));
    return field;
}

} // namespace

// Called once from the constructor, before the first refresh(). It creates every widget the sheet
// will ever need; later state changes show, hide, enable or refill these widgets and never rebuild
// them.
void MediaTools::build()
{
    setObjectName(u"MediaTools"_s);
    setFixedWidth(640);
    // A plain child widget does not paint its own background; without this the Window colour set
    // below would not show.
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, background());
    palette.setColor(QPalette::WindowText, Qt::white);
    palette.setColor(QPalette::ButtonText, Qt::white);
    palette.setColor(QPalette::Highlight, accent());
    // The options are disabled as a whole while a job runs; their plain buttons say so too.
    QColor dimmed(Qt::white);
    dimmed.setAlphaF(0.35f);
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, dimmed);
    palette.setColor(QPalette::Disabled, QPalette::WindowText, dimmed);
    palette.setColor(QPalette::Disabled, QPalette::Text, dimmed);
    setPalette(palette);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(22, 22, 22, 22);
    layout->setSpacing(12);
    // The layout decides the sheet's size: 640 wide in every state (a strut no narrower and
    // nothing wider), exactly as tall as what is shown now.
    layout->setSizeConstraint(QLayout::SetMinAndMaxSize);
    // The strut is 640 - 44 = 596 wide; the two side margins of 22 bring the sheet back to 640. A
    // change of margin has to be made in both places.
    layout->addItem(new QSpacerItem(640 - 2 * 22, 0, QSizePolicy::Fixed, QSizePolicy::Fixed));

    layout->addWidget(buildHeader());
    layout->addWidget(mediaview::divider(this));
    m_options = buildOptions();
    layout->addWidget(m_options);

    // The row is a widget of its own so that refresh() can hide the file name and its button
    // together until an export has succeeded.
    m_outputRow = new QWidget(this);
    m_outputRow->setObjectName(u"outputRow"_s);
    auto* outputLayout = new QHBoxLayout(m_outputRow);
    outputLayout->setContentsMargins(0, 0, 0, 0);
    m_outputName = new ElidedLabel(m_outputRow);
    m_outputName->setObjectName(u"outputName"_s);
    m_outputName->setFont(theme::font(13));
    m_outputName->setSymbol(u"checkmark.circle.fill"_s, accent());
    outputLayout->addWidget(m_outputName, 1);
    m_showInFinder = new QPushButton(u"Show in Finder"_s, m_outputRow);
    // Push buttons in a dialog are auto-default unless told otherwise, so Return typed in a trim
    // field could press one of them. The other plain buttons of the sheet switch this off for the
    // same reason.
    m_showInFinder->setAutoDefault(false);
    connect(m_showInFinder, &QPushButton::clicked, this, [this] { reveal(); });
    outputLayout->addWidget(m_showInFinder);
    layout->addWidget(m_outputRow);

    m_warningLabel = wrappingLabel(u"warning"_s, 13, theme::orange(), this);
    layout->addWidget(m_warningLabel);

    layout->addWidget(mediaview::divider(this));
    layout->addWidget(buildFooter());

    // Escape acts as the footer's cancel button: Cancel while a job runs, else Done. It
    // belongs to the whole sheet window, so the key never reaches the dialog's own dismissal.
    m_escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // The key works whichever control in the window has the focus, including a trim field.
    m_escape->setContext(Qt::WindowShortcut);
    connect(m_escape, &QShortcut::activated, this, [this] {
        // The choice is made when the key is pressed. Once a stop has been requested, a further
        // Escape does nothing while the job winds down, because cancelRunning() returns early when
        // m_stopping is set.
        if (m_job)
            cancelRunning();
        else
            done();
    });
}

QWidget* MediaTools::buildHeader()
{
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addWidget(new SymbolView(u"waveform"_s, 22, accent(), header), 0, Qt::AlignVCenter);

    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    auto* title = new QLabel(u"Media Tools"_s, header);
    title->setObjectName(u"title"_s);
    title->setFont(theme::font(17, QFont::Bold));
    paint(title, Qt::white);
    titles->addWidget(title);
    auto* name = new ElidedLabel(header);
    name->setObjectName(u"sourceName"_s);
    name->setFont(theme::font(13));
    name->setColour(secondary());
    name->setText(QFileInfo(m_source.toLocalFile()).fileName());
    titles->addWidget(name);
    // The stretch gives the titles all spare width, which keeps the duration at the right edge and
    // leaves the elided file name as much room as possible.
    row->addLayout(titles, 1);

    m_duration = new QLabel(header);
    m_duration->setObjectName(u"duration"_s);
    QFont digits = theme::font(13, QFont::Medium);
    digits.setStyleHint(QFont::TypeWriter);
    m_duration->setFont(digits);
    paint(m_duration, accent());
    row->addWidget(m_duration, 0, Qt::AlignVCenter);
    return header;
}

// Everything that depends on the probed facts or must rest during a job sits under this one
// widget, so refresh() can hide or disable it in a single call.
QWidget* MediaTools::buildOptions()
{
    auto* options = new QWidget(this);
    options->setObjectName(u"options"_s);
    auto* column = new QVBoxLayout(options);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    auto* grid = new QGridLayout;
    grid->setSpacing(10);
    int index = 0;
    for (const AudioTool tool : allAudioTools()) {
        auto* tile = new ToolTile(symbolName(tool), title(tool), description(tool), options);
        tile->setObjectName(toString(tool));
        connect(tile, &ToolTile::clicked, this, [this, tool] { select(tool, true); });
        // Only the change to checked counts. A tile losing its check says nothing about what
        // replaced it, so acting on that too could overwrite the new choice.
        connect(tile, &ToolTile::toggled, this, [this, tool](bool checked) {
            if (checked)
                select(tool, true);
        });
        // Two tiles a row: indexes 0 to 3 fill rows 0 and 1, for example index 3 goes to row 1,
        // column 1. The copy choices below have fixed cells in row 2, so a fifth tool (index 4)
        // would land on the cell of m_clip and they would have to move down.
        grid->addWidget(tile, index / 2, index % 2);
        // The tiles keep the order of allAudioTools(); refresh() relies on it to pair each tile
        // with its tool by index.
        m_tiles.append(tile);
        ++index;
    }
    m_clip = new CopyChoice(u"scissors"_s, u"Save Video Clip"_s, options);
    m_clip->setObjectName(u"videoClip"_s);
    // Passing no tool clears a selected filter, so a copy choice and a tool tile are never
    // selected together.
    connect(m_clip, &CopyChoice::clicked, this, [this] { select(std::nullopt, false); });
    connect(m_clip, &CopyChoice::toggled, this, [this](bool checked) {
        if (checked)
            select(std::nullopt, false);
    });
    m_mp3 = new CopyChoice(u"music.note"_s, u"Extract MP3"_s, options);
    m_mp3->setObjectName(u"mp3"_s);
    connect(m_mp3, &CopyChoice::clicked, this, [this] { select(std::nullopt, true); });
    connect(m_mp3, &CopyChoice::toggled, this, [this](bool checked) {
        if (checked)
            select(std::nullopt, true);
    });
    grid->addWidget(m_clip, 2, 0);
    grid->addWidget(m_mp3, 2, 1);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    column->addLayout(grid);

    m_note = wrappingLabel(u"note"_s, 12, secondary(), options);
    column->addWidget(m_note);

    auto* trimLine = new QHBoxLayout;
    trimLine->setSpacing(10);
    auto* trimLabel = new QLabel(u"Trim to a time range"_s, options);
    trimLabel->setFont(theme::font(13));
    paint(trimLabel, Qt::white);
    trimLine->addWidget(trimLabel);
    m_trimSwitch = new Switch(options);
    m_trimSwitch->setObjectName(u"trim"_s);
    m_trimSwitch->setAccessibleName(trimLabel->text());
    trimLabel->setBuddy(m_trimSwitch);
    connect(m_trimSwitch, &Switch::toggled, this, [this](bool on) {
        // refresh() sets the switch from m_trim, which can emit this same signal; the flag keeps
        // that from being taken for a user's action.
        if (!m_refreshing)
            setTrim(on);
    });
    trimLine->addWidget(m_trimSwitch);
    trimLine->addStretch(1);
    column->addLayout(trimLine);

    // Hiding this row does not clear the fields: m_start and m_end keep their text, so switching
    // the trim off and on again brings back the same range.
    m_trimRow = new QWidget(options);
    m_trimRow->setObjectName(u"trimRow"_s);
    auto* trimColumn = new QVBoxLayout(m_trimRow);
    trimColumn->setContentsMargins(0, 0, 0, 0);
    trimColumn->setSpacing(8);
    auto* fields = new QHBoxLayout;
    fields->setSpacing(12);
    const auto addField = [&](const QString& caption, const QString& name, const QString& placeholder) {
        auto* stack = new QVBoxLayout;
        stack->setSpacing(4);
        auto* label = new QLabel(caption, m_trimRow);
        label->setFont(theme::font(10));
        paint(label, secondary());
        stack->addWidget(label);
        QLineEdit* field = trimField(name, placeholder, m_trimRow);
        stack->addWidget(field);
        fields->addLayout(stack, 1);
        return field;
    };
    m_startField = addField(u"Start (seconds)"_s, u"start"_s, u"Start"_s);
    m_endField = addField(u"End (seconds)"_s, u"end"_s, u"End"_s);
    // textEdited reports the user's typing but not setText(), so the values refresh() writes into
    // the fields do not come back as edits.
    connect(m_startField, &QLineEdit::textEdited, this, [this](const QString& text) { setStart(text); });
    connect(m_endField, &QLineEdit::textEdited, this, [this](const QString& text) { setEnd(text); });
    trimColumn->addLayout(fields);
    m_selection = wrappingLabel(u"selection"_s, 12, accent(), m_trimRow);
    trimColumn->addWidget(m_selection);
    column->addWidget(m_trimRow);

    m_format = wrappingLabel(u"format"_s, 12, secondary(), options);
    column->addWidget(m_format);

    auto* folderRow = new QHBoxLayout;
    folderRow->setSpacing(8);
    m_folder = new ElidedLabel(options);
    m_folder->setObjectName(u"folder"_s);
    m_folder->setFont(theme::font(13));
    m_folder->setSymbol(u"folder"_s, secondary());
    folderRow->addWidget(m_folder, 1);
    m_change = new QPushButton(u"Change…"_s, options);
    m_change->setObjectName(u"change"_s);
    m_change->setAutoDefault(false);
    connect(m_change, &QPushButton::clicked, this, [this] { choose(); });
    folderRow->addWidget(m_change);
    column->addLayout(folderRow);
    return options;
}

// Both sets of buttons exist from the start. refresh() shows Cancel while a job runs and Done
// otherwise, with Save beside Done once the file's facts are known.
QWidget* MediaTools::buildFooter()
{
    auto* footer = new QWidget(this);
    footer->setObjectName(u"footer"_s);
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    m_spinner = new mediaview::Spinner(footer);
    row->addWidget(m_spinner);
    m_footerText = wrappingLabel(u"footerText"_s, 12, secondary(), footer);
    // The status is one short line; the wrapping the helper turns on would let the row squeeze it
    // narrower than its text.
    m_footerText->setWordWrap(false);
    row->addWidget(m_footerText);
    row->addStretch(1);
    m_cancel = new QPushButton(u"Cancel"_s, footer);
    m_cancel->setObjectName(u"cancel"_s);
    m_cancel->setAutoDefault(false);
    connect(m_cancel, &QPushButton::clicked, this, [this] { cancelRunning(); });
    row->addWidget(m_cancel);
    m_done = new QPushButton(u"Done"_s, footer);
    m_done->setObjectName(u"done"_s);
    m_done->setAutoDefault(false);
    connect(m_done, &QPushButton::clicked, this, [this] { done(); });
    row->addWidget(m_done);
    m_save = new mediaview::SaveButton(footer);
    m_save->setObjectName(u"save"_s);
    connect(m_save, &mediaview::SaveButton::clicked, this, [this] { save(); });
    row->addWidget(m_save);
    return footer;
}

// Brings every widget in line with the members. Callers change the members first and then call
// this, without having to know which widgets depend on what they changed.
void MediaTools::refresh()
{
    // Null means that build() has not reached the header yet. The check does not cover a
    // half-built sheet, so nothing in build() may trigger a refresh.
    if (!m_duration)
        return;
    m_refreshing = true;
    const bool running = m_job != nullptr;

    m_duration->setVisible(m_info.has_value());
    if (m_info)
        m_duration->setText(QString::asprintf("%.3f", m_info->duration) + u" s"_s);

    // If the probe fails there are still no facts: the options stay hidden and the sheet shows
    // just the warning and Done.
    m_options->setVisible(m_info.has_value());
    m_options->setEnabled(!running);
    for (int i = 0; i < m_tiles.size(); ++i) {
        const AudioTool tool = allAudioTools().at(i);
        ToolTile* tile = m_tiles.at(i);
        // During a job this cannot wake a tile, since a child of a disabled widget stays disabled;
        // the value takes effect when the options are enabled again.
        tile->setEnabled(enabled(tool));
        tile->setToolTip(help(tool));
        // An empty m_selected equals no tool, so all tiles are unselected while a copy choice is
        // active.
        tile->setSelected(m_selected == tool);
    }
    m_clip->setEnabled(copyEnabled(false));
    m_clip->setSelected(copySelected(false));
    m_mp3->setEnabled(copyEnabled(true));
    m_mp3->setSelected(copySelected(true));
    m_note->setText(note());
    m_trimSwitch->setChecked(m_trim);
    m_trimRow->setVisible(m_trim);
    // setText() would move the cursor to the end. Typing a 5 into the middle of "10" has already
    // stored "150" through setStart(), so the texts match and the cursor stays where the user is
    // typing.
    if (m_startField->text() != m_start)
        m_startField->setText(m_start);
    if (m_endField->text() != m_end)
        m_endField->setText(m_end);
    // In a 60 s file, "1,5" and "10" give 8.500 seconds. A length of 12.3456 s is prefilled as
    // "12.346", which range() accepts within its 0.0005 tolerance and cuts back to the real end.
    if (const std::optional<Range> chosen = range()) {
        m_selection->setText(u"Selection · "_s + QString::asprintf("%.3f", chosen->end - chosen->start)
                             + u" seconds"_s);
        paint(m_selection, accent());
    } else {
        m_selection->setText(u"Start at zero or later. End after the start and within the file."_s);
        paint(m_selection, theme::orange());
    }
    m_format->setText(formatLine());
    m_folder->setText(folderText());
    // The label may shorten the path, with ~ for the home folder or by eliding; the tooltip gives
    // it in full.
    m_folder->setToolTip(destination().toLocalFile());

    // run(), select() and choose() clear m_output, so the row disappears once a new export starts
    // or another kind or folder is chosen.
    m_outputRow->setVisible(m_output.has_value());
    if (m_output)
        m_outputName->setText(QFileInfo(m_output->toLocalFile()).fileName());
    m_warningLabel->setVisible(!m_warning.isEmpty());
    m_warningLabel->setText(m_warning);

    m_spinner->setVisible(running);
    m_footerText->setText(footerText());
    m_cancel->setVisible(running);
    // Cancel stays visible but disabled after the first press, until the job's result arrives and
    // resets m_stopping.
    m_cancel->setEnabled(!m_stopping);
    m_done->setVisible(!running);
    m_save->setVisible(!running && m_info.has_value());
    m_save->setText(saveLabel());
    m_save->setEnabled(range().has_value());
    // The label's width changes with the format, so the footer's layout is told to ask for the
    // button's size again.
    m_save->updateGeometry();
    // Lowered before the signal, so a listener that toggles the trim switch in response is not
    // ignored.
    m_refreshing = false;
    emit stateChanged();
}
