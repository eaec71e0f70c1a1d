#pragma once

// Header only, without GoogleTest: the core part of the support links no folder of src/, and
// the benchmarks use these as well.

#include "library/TransferEvent.h"
#include "library/TransferOptions.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

namespace testsupport {

// A transfer that never moves by itself, so its job stays busy: it counts what the queue asks
// of it and keeps what it was made with, and the test plays its events with `send`.
class IdleTransfer : public RunningTransfer {
public:
    IdleTransfer() = default;
    IdleTransfer(QString jobLink, TransferOptions jobOptions, TransferCallback events)
        : link(std::move(jobLink)), options(std::move(jobOptions)), callback(std::move(events))
    {
    }
    void start() override { ++starts; }
    void cancel() override { ++cancels; }
    void send(const TransferEvent& event) const { callback(event); }

    QString link;
    TransferOptions options;
    TransferCallback callback;
    int starts = 0;
    int cancels = 0;
};

// Makes idle transfers for a library and keeps every one, oldest first. It must outlive the
// store whose factory it is.
class IdleTransfers {
public:
    QList<std::shared_ptr<IdleTransfer>> made;

    TransferFactory factory()
    {
        return [this](const QString& link, const TransferOptions& options, TransferCallback callback) {
            auto transfer = std::make_shared<IdleTransfer>(link, options, std::move(callback));
            made.append(transfer);
            return transfer;
        };
    }
    QStringList links() const
    {
        QStringList result;
        for (const auto& transfer : made)
            result.append(transfer->link);
        return result;
    }
    // The newest transfer made for `link`; none when there is none.
    std::shared_ptr<IdleTransfer> find(const QString& link) const
    {
        for (auto transfer = made.crbegin(); transfer != made.crend(); ++transfer)
            if ((*transfer)->link == link)
                return *transfer;
        return nullptr;
    }
    // Cancels asked of all of them together.
    int cancels() const
    {
        int total = 0;
        for (const auto& transfer : made)
            total += transfer->cancels;
        return total;
    }
};

// A factory of idle transfers that keeps none of them.
inline TransferFactory idleFactory()
{
    return [](const QString&, const TransferOptions&, TransferCallback) { return std::make_shared<IdleTransfer>(); };
}

} // namespace testsupport
