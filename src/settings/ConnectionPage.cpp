// The Connection page: the speed limit and the retries of new jobs.
#include "settings/PageParts.h"
#include "settings/PreferencesView.h"
#include "library/Library.h"
#include "ui/Controls.h"
#include "ui/FormRows.h"
#include "ui/PickerRows.h"

#include <QPointer>
#include <QVBoxLayout>

QWidget* PreferencesView::connection()
{
    QVBoxLayout* layout = nullptr;
    QWidget* page = pageparts::stack(18, layout);

    // Makes the change handler for one numeric Tuning field. The pointer to member picks the
    // field, so the speed and retries pickers share this code and differ only in &Tuning::rate and
    // &Tuning::retries.
    auto tuneNumber = [this](qint64 Tuning::*field) {
        return [this, field](const QVariant& value) {
            // Reads the current options at the moment of the pick, changes one field and writes
            // the whole set back. Options captured when the page was built would undo changes made
            // since then.
            TransferOptions options = m_model->options();
            Tuning tune = options.tune();
            tune.*field = value.toLongLong();
            options.setTune(tune);
            m_model->setOptions(options);
        };
    };
    auto* speed = new PickerField(QStringLiteral("Speed per download"),
                                  pickerNumberRows(QStringLiteral("Unlimited"), {100, 50, 25, 10, 4, 2, 1},
                                                   [](qint64 n) { return pickerUnitRow(n, QStringLiteral(" Mbps")); }),
                                  330, tuneNumber(&Tuning::rate));
    auto* retries = new PickerField(QStringLiteral("Retry failed requests"),
                                    pickerNumberRows(QStringLiteral("Never"), {1, 3, 5, 10},
                                                     [](qint64 n) { return pickerUnitRow(n, QString()); }),
                                    330, tuneNumber(&Tuning::retries));
    // The refreshers are kept in the view and may run after these fields are deleted; a QPointer
    // turns null then, and the field is skipped.
    QPointer<PickerField> speedGuard(speed), retriesGuard(retries);
    // Carries values the other way, from the model to the fields, so both pickers show what is
    // stored.
    m_refreshers.append([this, speedGuard, retriesGuard] {
        const Tuning tune = m_model->options().tune();
        if (speedGuard)
            speedGuard->set(tune.rate);
        if (retriesGuard)
            retriesGuard->set(tune.retries);
    });
    layout->addWidget(speed);
    layout->addWidget(retries);
    layout->addWidget(new Rule);
    layout->addWidget(hint(QStringLiteral("Limits apply to new jobs. Two jobs at 10 Mbps may use about 20 Mbps together. Metadata, embedded pages and conversion use separate resources."),
                           QStringLiteral("Limit nayi downloads par lagti hai. 10 Mbps ki do jobs mil kar 20 Mbps tak istemal kar sakti hain. Browser ki speed alag hai.")));
    layout->addWidget(hint(QStringLiteral("The Mac app uses this computer\u2019s network. Speed and time remaining are shown when the source provides enough data."),
                           QStringLiteral("Ye Mac ka internet istemal karti hai. Data milne par speed aur baqi waqt dikhte hain.")));
    return page;
}
