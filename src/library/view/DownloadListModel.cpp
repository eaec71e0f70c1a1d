/*
 * Presents the library's items as rows of a Qt model. Titles, ids and phases are read from the
 * library on each call, while a parallel list with one entry per row caches the metadata and
 * format strings. The library's paired signals drive both: the first of a pair opens the row
 * change, the second resizes the cache and closes it, so cache and rows stay aligned by index.
 */
#include "library/view/DownloadListModel.h"

#include "library/Library.h"

DownloadListModel::DownloadListModel(Library* library, QObject* parent)
    : QAbstractListModel(parent), m_library(library)
{
    // Items already in the library send no insert signal here, so their cache entries are created
    // up front; metadata() and format() index this list without a range check.
    m_derived.resize(m_library->items().size());

    connect(m_library, &Library::itemsAboutToBeInserted, this,
            [this](int first, int last) { beginInsertRows({}, first, last); });
    connect(m_library, &Library::itemsInserted, this, [this](int first, int last) {
        // The range is inclusive: first 2 and last 4 insert three entries at 2. This comes before
        // endInsertRows(), since views may ask for the new rows as soon as that runs.
        m_derived.insert(first, last - first + 1, Derived{});
        endInsertRows();
    });
    connect(m_library, &Library::itemsAboutToBeRemoved, this,
            [this](int first, int last) { beginRemoveRows({}, first, last); });
    connect(m_library, &Library::itemsRemoved, this, [this](int first, int last) {
        m_derived.remove(first, last - first + 1);
        endRemoveRows();
    });
    connect(m_library, &Library::itemChanged, this, [this](int row) {
        if (row < 0 || row >= m_derived.size())
            return;
        // Clearing the flags is enough, as the old strings are overwritten on the next read. It
        // must precede dataChanged, or a listener that reads at once would get the stale text.
        m_derived[row].metadataValid = false;
        m_derived[row].formatValid = false;
        emit dataChanged(index(row), index(row));
    });
    connect(m_library, &Library::previewChanged, this, &DownloadListModel::previewChanged);
    connect(m_library, &Library::previewsPruned, this, [this] {
        // With no rows the last index would be row -1, which is invalid.
        if (rowCount() > 0)
            emit dataChanged(index(0), index(rowCount() - 1), {PreviewRole});
    });
}

int DownloadListModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent is itself a row, and rows of a flat list have no children.
    return parent.isValid() ? 0 : int(m_library->items().size());
}

QVariant DownloadListModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Item& entry = item(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return entry.title;
    case Qt::AccessibleTextRole:
        return entry.title + QStringLiteral(", ") + entry.detail;
    case IdRole:
        return entry.id;
    case PhaseRole:
        return int(entry.phase);
    default:
        return {};
    }
}

const Item& DownloadListModel::item(int row) const
{
    return m_library->items().at(row);
}

const QString& DownloadListModel::metadata(int row) const
{
    // The row must be in range. The returned reference points into the cache, so use it before
    // rows are inserted or removed.
    Derived& entry = m_derived[row];
    if (!entry.metadataValid) {
        entry.metadata = item(row).metadata();
        entry.metadataValid = true;
    }
    return entry.metadata;
}

const QString& DownloadListModel::format(int row) const
{
    Derived& entry = m_derived[row];
    if (!entry.formatValid) {
        entry.format = item(row).format();
        entry.formatValid = true;
    }
    return entry.format;
}

void DownloadListModel::previewChanged(const QUuid& id)
{
    // The id may no longer be in the list, and then there is no row to announce. data() has no
    // value for PreviewRole; the role just tells listeners what changed.
    const int row = m_library->indexOf(id);
    if (row >= 0)
        emit dataChanged(index(row), index(row), {PreviewRole});
}
