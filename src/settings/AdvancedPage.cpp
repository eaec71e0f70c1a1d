// The Advanced page: simultaneous downloads and the switches of how jobs run and what they
// write.
#include "settings/PageParts.h"
#include "settings/PreferencesView.h"
#include "library/Library.h"
#include "ui/Controls.h"
#include "ui/FormRows.h"
#include "ui/Theme.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

namespace {

// One of the simultaneous-downloads buttons: ink on lime when selected, else white on a
// faint wash, sharing the row's width with its neighbours.
class ChoiceButton : public QAbstractButton {
public:
    ChoiceButton(const QString& caption, qint64 value, QWidget* parent) : QAbstractButton(parent), m_value(value)
    {
        setText(QString::number(value));
        // The number alone tells a listener nothing; the caption over the row goes first.
        setAccessibleName(caption + QLatin1Char(' ') + text());
        // One value of five: a radio button to assistive tools, and a click on the chosen one
        // keeps it.
        setCheckable(true);
        setAutoExclusive(true);
        setCursor(Qt::PointingHandCursor);
        setFont(theme::font(14, QFont::DemiBold));
        setMinimumHeight(34);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setFocusPolicy(Qt::TabFocus);
    }

    qint64 value() const { return m_value; }
    QSize sizeHint() const override { return {40, 34}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor wash = theme::white();
        wash.setAlphaF(0.08f);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 8, 8);
        painter.fillPath(shape, isChecked() ? theme::lime() : wash);
        painter.setPen(isChecked() ? theme::ink() : theme::white());
        painter.drawText(rect(), Qt::AlignCenter, text());
        drawFocusRing(painter, this, 8);
    }

private:
    qint64 m_value;
};

} // namespace

QWidget* PreferencesView::advanced()
{
    QVBoxLayout* layout = nullptr;
    QWidget* page = pageparts::stack(15, layout);
    const QString caption = QStringLiteral("Simultaneous downloads");
    layout->addWidget(pageparts::text(caption, theme::font(14, QFont::DemiBold), theme::white()));

    auto* buttons = new QWidget;
    buttons->setObjectName(QStringLiteral("parallel"));
    auto* row = new QHBoxLayout(buttons);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    QList<QPointer<ChoiceButton>> choices;
    for (const qint64 value : {1, 2, 4, 6, 8}) {
        auto* choice = new ChoiceButton(caption, value, buttons);
        // Checking writes the value, however it came: a click, a key, an assistive tool's Toggle.
        connect(choice, &QAbstractButton::toggled, this, [this, value](bool checked) {
            if (!checked)
                return;
            Preferences preferences = m_model->preferences();
            preferences.parallel = value;
            m_model->setPreferences(preferences);
            refresh();
        });
        row->addWidget(choice, 1);
        choices.append(choice);
    }
    m_refreshers.append([this, choices] {
        const qint64 shown = std::min<qint64>(m_model->preferences().parallel, 8);
        for (const QPointer<ChoiceButton>& choice : choices) {
            if (!choice)
                continue;
            // Showing the count is no choice of the user's.
            const QSignalBlocker quiet(choice.data());
            setChoiceChecked(choice, choice->value() == shown);
        }
    });
    layout->addWidget(buttons);
    layout->addWidget(hint(QStringLiteral("Start with two. Some sites may slow or refuse many requests. Playlists in the same folder run one at a time."),
                           QStringLiteral("Pehle 2 rakhein. Zyada requests se site slow ho sakti hai. Aik folder ki playlists bari bari chalti hain.")));
    layout->addWidget(new Rule);

    layout->addWidget(preference(QStringLiteral("Prevent idle sleep until downloads finish"), &Preferences::awake));
    layout->addWidget(tuning(QStringLiteral("Prefer modern codecs when available, including AV1 and VP9"), &Tuning::modern));
    layout->addWidget(tuning(QStringLiteral("Create subfolders for playlists and channels"), &Tuning::subfolders));
    layout->addWidget(tuning(QStringLiteral("Number files in playlist order"), &Tuning::numbering));
    layout->addWidget(tuning(QStringLiteral("Skip links already saved with the same settings"), &Tuning::skip));
    layout->addWidget(tuning(QStringLiteral("Generate an M3U playlist after a full download"), &Tuning::m3u));
    layout->addWidget(tuning(QStringLiteral("Embed selected subtitles in videos when possible"), &Tuning::embed));
    layout->addWidget(tuning(QStringLiteral("Write title and available source metadata"), &Tuning::metadata));
    layout->addWidget(preference(QStringLiteral("Remove completed jobs from the list"), &Preferences::removeSaved));
    layout->addWidget(preference(QStringLiteral("Show Play and Media Tools for saved files"), &Preferences::tools));
    layout->addWidget(hint(QStringLiteral("Clearing history keeps your files. Manage them in Finder. This app sends no usage statistics."),
                           QStringLiteral("History clear karne se files delete nahi hoti. Files Finder mein manage karein. App usage report nahi bhejti.")));
    return page;
}
