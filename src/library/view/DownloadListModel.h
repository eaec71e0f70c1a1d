#pragma once

#include "library/Item.h"

#include <QAbstractListModel>
#include <QList>
#include <QString>

class Library;

// `Library.items` as a flat Qt model, one row per item in stored order (newest first). It
// follows the Library's per-item signals one to one, so a progress event of one job becomes
// one dataChanged of one row and never a reset.
class DownloadListModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        PhaseRole,
        // Only the preview image of the row changed; nothing that filters or sorts.
        PreviewRole,
    };

    explicit DownloadListModel(Library* library, QObject* parent = nullptr);

    Library* library() const { return m_library; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    const Item& item(int row) const;
    // `Item.metadata` of the row, kept until the item changes: search and painting read it
    // for every row, and building it allocates.
    const QString& metadata(int row) const;
    // `Item.format`, kept the same way.
    const QString& format(int row) const;

private:
    // Each line is built on first use after a change: a running row shows only its format,
    // and a progress event invalidates both.
    struct Derived {
        QString metadata;
        QString format;
        bool metadataValid = false;
        bool formatValid = false;
    };

    void previewChanged(const QUuid& id);

    Library* m_library;
    mutable QList<Derived> m_derived;
};
