/*
 * Presents the source model's jobs as a flat list, filtered by tab, status and search text and put
 * in the chosen order. m_rows holds the source row of each shown row, and m_position is its
 * inverse, with -1 for a hidden source row; the two must change together. m_cache keeps the costly
 * sort keys and search texts by source row, filled on first use. Changing the view state rebuilds
 * everything under a model reset, while small changes in the source are patched in between the
 * begin and end calls views rely on. less() defines the order for both ways, so the shortcuts in
 * rebuild() must agree with it.
 */
#include "library/view/DownloadListFilter.h"

#include "library/Item.h"
#include "library/LibraryTab.h"
#include "library/view/DownloadListModel.h"

#include <algorithm>

namespace {

// Above this many items at once a rebuild is cheaper than placing them one by one.
constexpr int largestIncrementalInsert = 64;

QLocale collationLocale()
{
    // The C locale's collator compares code units, which would put "10" before "2" and "B"
    // before "a"; English keeps the comparison the user expects.
    const QLocale locale;
    return locale.language() == QLocale::C ? QLocale(QLocale::English) : locale;
}

// The form in which the search compares a text with what was typed: accents composed, so an
// accent stored as a letter and a combining mark is found by the same accent typed as one
// character, and upper-cased by the rules of the user's language, so that "SS" finds "ß" and,
// in Turkish, "i" finds "İ" and "I" finds "ı". Upper-casing can leave a sequence that composes
// further, hence the second composition.
QString searchForm(const QString& text, const QLocale& locale)
{
    return locale.toUpper(text.normalized(QString::NormalizationForm_C)).normalized(QString::NormalizationForm_C);
}

} // namespace

const QStringList& DownloadListFilter::orderNames()
{
    // setOrder() finds the order by position in this list, so a new or moved name needs the same
    // change in its table; the first name is the default.
    static const QStringList names = {
        QStringLiteral("Queue order"), QStringLiteral("Newest first"), QStringLiteral("Oldest first"),
        QStringLiteral("Name A–Z"),    QStringLiteral("Name Z–A"),
    };
    return names;
}

const QStringList& DownloadListFilter::statusNames()
{
    // accepts() compares these texts literally, so a renamed status must be changed there too. The
    // first has no branch there and therefore lets every phase through.
    static const QStringList names = {
        QStringLiteral("Any status"),
        QStringLiteral("In progress"),
        QStringLiteral("Saved"),
        QStringLiteral("Needs attention"),
    };
    return names;
}

DownloadListFilter::DownloadListFilter(DownloadListModel* source, QObject* parent)
    : QAbstractProxyModel(parent)
    , m_source(source)
    , m_status(statusNames().first())
    , m_order(orderNames().first())
    , m_collator(collationLocale())
{
    // Digits compare as numbers, so "Part 2" sorts before "Part 10".
    m_collator.setNumericMode(true);
    m_collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Comes last because it builds the rows at once, which already needs the status, the order and
    // the collator.
    setSourceModel(source);
}

// Signals come from `model` but the items are read through m_source, so both must be the same
// object.
void DownloadListFilter::setSourceModel(QAbstractItemModel* model)
{
    QAbstractProxyModel::setSourceModel(model);
    connect(model, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) { sourceInserted(first, last); });
    // Removal is handled in two steps: rows are hidden while the source still holds their items,
    // and the source numbers are shifted only after the items are gone.
    connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this](const QModelIndex&, int first, int last) { sourceAboutToBeRemoved(first, last); });
    connect(model, &QAbstractItemModel::rowsRemoved, this,
            [this](const QModelIndex&, int first, int last) { sourceRemoved(first, last); });
    connect(model, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& top, const QModelIndex& bottom, const QList<int>& roles) {
                sourceChanged(top.row(), bottom.row(), roles);
            });
    // After a reset or a new layout a source row may stand for another item, so nothing kept by
    // row number can be carried over.
    connect(model, &QAbstractItemModel::modelReset, this, &DownloadListFilter::sourceReset);
    connect(model, &QAbstractItemModel::layoutChanged, this, &DownloadListFilter::sourceReset);
    sourceReset();
}

void DownloadListFilter::sourceReset()
{
    // refilter() alone keeps the cached texts, which is right when only the view state changes but
    // not when the items behind the rows do.
    m_cache.clear();
    refilter();
}

void DownloadListFilter::setTab(LibraryTab tab)
{
    if (m_tab == tab)
        return;
    m_tab = tab;
    refilter();
}

void DownloadListFilter::setStatus(const QString& status)
{
    if (m_status == status)
        return;
    m_status = status;
    refilter();
}

void DownloadListFilter::setSearch(const QString& search)
{
    if (m_search == search)
        return;
    m_search = search;
    // Both sides go through searchForm(), which already evens out case, so the matcher itself can
    // compare exactly.
    m_matcher = QStringMatcher(searchForm(search, m_locale), Qt::CaseSensitive);
    refilter();
}

void DownloadListFilter::setOrder(const QString& order)
{
    if (m_order == order)
        return;
    m_order = order;
    const int which = int(orderNames().indexOf(order));
    // Unknown names sort like the queue.
    static constexpr Order byIndex[] = {Order::queue, Order::newest, Order::oldest,
                                        Order::nameAscending, Order::nameDescending};
    // The table runs parallel to orderNames(): "Name A–Z" is at index 3 and gives nameAscending,
    // while an unknown name has index -1 and must not reach the table.
    m_sort = which < 0 ? Order::queue : byIndex[which];
    refilter();
}

const Item& DownloadListFilter::item(int row) const
{
    return m_source->item(m_rows.at(row));
}

// Gives -1 both for a hidden source row and for a number out of range.
int DownloadListFilter::rowOfSource(int sourceRow) const
{
    return sourceRow >= 0 && sourceRow < m_position.size() ? m_position.at(sourceRow) : -1;
}

QList<QUuid> DownloadListFilter::ids() const
{
    QList<QUuid> result;
    result.reserve(m_rows.size());
    for (int row = 0; row < m_rows.size(); ++row)
        result.append(item(row).id);
    return result;
}

QModelIndex DownloadListFilter::index(int row, int column, const QModelIndex& parent) const
{
    if (parent.isValid() || column != 0 || row < 0 || row >= m_rows.size())
        return {};
    return createIndex(row, column);
}

QModelIndex DownloadListFilter::parent(const QModelIndex&) const
{
    return {};
}

// Only the invisible root has children; a count for a real row would make views treat the list as
// a tree.
int DownloadListFilter::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int DownloadListFilter::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 1;
}

QModelIndex DownloadListFilter::mapToSource(const QModelIndex& proxyIndex) const
{
    if (!proxyIndex.isValid() || proxyIndex.row() >= m_rows.size())
        return {};
    return m_source->index(m_rows.at(proxyIndex.row()));
}

// A source row that is filtered out has no counterpart here and gives an invalid index.
QModelIndex DownloadListFilter::mapFromSource(const QModelIndex& sourceIndex) const
{
    if (!sourceIndex.isValid())
        return {};
    const int row = rowOfSource(sourceIndex.row());
    return row < 0 ? QModelIndex() : index(row, 0);
}

// An item must pass the tab, the status and the search in turn. The search comes last because its
// texts are costly to build, and they are not built at all while the search is empty.
bool DownloadListFilter::accepts(int source) const
{
    const Item& entry = m_source->item(source);
    // The leading :: picks the free function; without it the name would find the model's own
    // match() member.
    if (!::match(m_tab, entry))
        return false;

    if (m_status == QLatin1String("Saved")) {
        if (entry.phase != Phase::saved)
            return false;
    } else if (m_status == QLatin1String("In progress")) {
        if (!isBusy(entry.phase))
            return false;
    } else if (m_status == QLatin1String("Needs attention")) {
        if (entry.phase != Phase::failed && entry.phase != Phase::stopped)
            return false;
    }

    if (m_search.isEmpty())
        return true;
    // The text is used exactly as typed: a leading space only matches fields holding one.
    const std::array<QString, 4>& fields = searchForms(source);
    // One field has to hold the whole search text; a match is never pieced together from the end
    // of one field and the start of the next.
    return std::any_of(fields.begin(), fields.end(),
                       [this](const QString& field) { return m_matcher.indexIn(field) >= 0; });
}

// Collating a title is costly and sorting compares it many times, so the key is made once and kept
// until changed() or a reset drops it.
const QCollatorSortKey& DownloadListFilter::key(int source) const
{
    auto& slot = m_cache[size_t(source)].key;
    if (!slot)
        slot = m_collator.sortKey(m_source->item(source).title);
    return *slot;
}

const std::array<QString, 4>& DownloadListFilter::searchForms(int source) const
{
    // The texts are built together on the first search that reaches this row, and later keystrokes
    // reuse them.
    auto& slot = m_cache[size_t(source)].searchForms;
    if (!slot) {
        const Item& entry = m_source->item(source);
        slot = std::array<QString, 4>{searchForm(entry.title, m_locale), searchForm(entry.link, m_locale),
                                      searchForm(m_source->metadata(source), m_locale),
                                      searchForm(entry.detail, m_locale)};
    }
    return *slot;
}

int DownloadListFilter::compareNames(int a, int b) const
{
    // Both references stay good because key() only fills a slot in place and never resizes the
    // cache.
    return key(a).compare(key(b));
}

// Says whether source row `a` is shown before `b`. Two different rows never tie, as the row number
// decides in the end, so the order is the same on every run.
bool DownloadListFilter::less(int a, int b) const
{
    switch (m_sort) {
    case Order::newest:
        // The source stores the newest job first, so a lower row number means a newer job.
        return a < b;
    case Order::oldest:
        return a > b;
    case Order::nameAscending:
    case Order::nameDescending: {
        const int names = compareNames(a, b);
        if (names != 0)
            return m_sort == Order::nameAscending ? names < 0 : names > 0;
        // Equal titles keep the stored (newest first) order under both directions.
        return a < b;
    }
    case Order::queue:
        break;
    }
    // Busy jobs first, in the order the queue starts them (oldest first); then the
    // finished ones as stored.
    const bool busyA = isBusy(m_source->item(a).phase);
    const bool busyB = isBusy(m_source->item(b).phase);
    if (busyA != busyB)
        return busyA;
    return busyA ? a > b : a < b;
}

void DownloadListFilter::refilter()
{
    // A reset makes views drop their indexes and read everything again, so the finer signals are
    // kept for small source changes.
    beginResetModel();
    rebuild();
    endResetModel();
}

void DownloadListFilter::rebuild()
{
    const int count = m_source->rowCount();
    m_cache.resize(size_t(count));
    m_rows.clear();
    m_rows.reserve(count);
    for (int source = 0; source < count; ++source)
        if (accepts(source))
            m_rows.append(source);
    // With the keys made beforehand, the comparisons during the sort only read the cache.
    if (m_sort == Order::nameAscending || m_sort == Order::nameDescending)
        for (const int source : std::as_const(m_rows))
            key(source);
    switch (m_sort) {
    // The rows were gathered in source order, which is already newest first.
    case Order::newest:
        break;
    // The two orders by position alone are laid out in one pass, as the comparison orders them.
    case Order::oldest:
        std::reverse(m_rows.begin(), m_rows.end());
        break;
    case Order::queue: {
        // With busy source rows 0 and 2 and finished rows 1 and 3, the partition gives 0, 2, 1, 3,
        // and reversing the busy part gives 2, 0, 1, 3. The partition must be stable, or the
        // stored order would be lost.
        const auto finished = std::stable_partition(m_rows.begin(), m_rows.end(),
                                                    [this](int source) { return isBusy(m_source->item(source).phase); });
        std::reverse(m_rows.begin(), finished);
        break;
    }
    case Order::nameAscending:
    case Order::nameDescending:
        std::sort(m_rows.begin(), m_rows.end(), [this](int a, int b) { return less(a, b); });
        break;
    }
    // Sets the size as well as the values, so hidden rows are already marked when the shown ones
    // get their numbers.
    m_position.fill(-1, count);
    renumber(0, int(m_rows.size()) - 1);
}

// Writes positions for shown rows only; whoever hides a row must set its position to -1. On an
// empty list `to` is -1 and nothing happens.
void DownloadListFilter::renumber(int from, int to)
{
    for (int row = std::max(from, 0); row <= to && row < m_rows.size(); ++row)
        m_position[m_rows.at(row)] = row;
}

// Needs the other rows to be in the order of less(). The result counts rows as if the skipped one
// had been taken out.
int DownloadListFilter::insertionPoint(int source, int skip) const
{
    // Binary search over the shown rows as if the one at `skip` were not there.
    int low = 0;
    int high = int(m_rows.size()) - (skip >= 0 ? 1 : 0);
    while (low < high) {
        const int middle = (low + high) / 2;
        // With five rows and `skip` at 2, the search covers places 0 to 3, and place 2 stands for
        // the real row 3.
        const int at = skip >= 0 && middle >= skip ? middle + 1 : middle;
        if (less(m_rows.at(at), source))
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

void DownloadListFilter::sourceInserted(int first, int last)
{
    const int count = last - first + 1;
    if (count > largestIncrementalInsert) {
        refilter();
        return;
    }
    // Source rows at or after the insertion have moved down: with one item inserted at 0, the
    // entries 2, 0, 1 become 3, 1, 2.
    for (int& source : m_rows)
        if (source >= first)
            source += count;
    m_position.insert(first, count, -1);
    // The new rows need their cache slots and their hidden positions before accepts() and
    // insertionPoint() run, since both work by source row number.
    m_cache.insert(m_cache.begin() + first, size_t(count), Cached());
    renumber(0, int(m_rows.size()) - 1);

    for (int source = first; source <= last; ++source) {
        if (!accepts(source))
            continue;
        const int row = insertionPoint(source, -1);
        beginInsertRows({}, row, row);
        m_rows.insert(row, source);
        renumber(row, int(m_rows.size()) - 1);
        endInsertRows();
    }
}

void DownloadListFilter::sourceAboutToBeRemoved(int first, int last)
{
    QList<int> rows;
    for (int source = first; source <= last; ++source)
        if (const int row = rowOfSource(source); row >= 0)
            rows.append(row);
    // Neighbours in the source may be far apart on screen, so the shown rows are sorted before
    // runs are sought. Rows 1, 2 and 5 are removed as 5 first and then 1 to 2.
    std::sort(rows.begin(), rows.end());
    // Remove contiguous runs from the bottom up so the earlier row numbers stay valid.
    while (!rows.isEmpty()) {
        const int end = rows.takeLast();
        int start = end;
        while (!rows.isEmpty() && rows.last() == start - 1)
            start = rows.takeLast();
        beginRemoveRows({}, start, end);
        // The positions are cleared first because the source numbers are read from m_rows, which
        // loses these entries next.
        for (int row = start; row <= end; ++row)
            m_position[m_rows.at(row)] = -1;
        m_rows.remove(start, end - start + 1);
        renumber(start, int(m_rows.size()) - 1);
        endRemoveRows();
    }
}

void DownloadListFilter::sourceRemoved(int first, int last)
{
    const int count = last - first + 1;
    // The removed rows have already left m_rows, so only later ones need shifting: after removing
    // source rows 1 and 2, source row 4 becomes 2.
    for (int& source : m_rows)
        if (source > last)
            source -= count;
    m_position.remove(first, count);
    m_cache.erase(m_cache.begin() + first, m_cache.begin() + last + 1);
    renumber(0, int(m_rows.size()) - 1);
}

void DownloadListFilter::sourceChanged(int first, int last, const QList<int>& roles)
{
    // Only a change naming the preview role alone takes this short way. An empty role list means
    // that anything may have changed, so it goes through changed().
    if (roles.size() == 1 && roles.first() == DownloadListModel::PreviewRole) {
        // A new picture never moves or hides a row.
        for (int source = first; source <= last; ++source)
            if (const int row = rowOfSource(source); row >= 0)
                emit dataChanged(index(row, 0), index(row, 0), roles);
        return;
    }
    for (int source = first; source <= last; ++source)
        changed(source);
}

// Brings one source row up to date: it stays hidden, appears, disappears, stays in place or moves,
// and views are told just that.
void DownloadListFilter::changed(int source)
{
    if (source < 0 || source >= m_position.size())
        return;
    // Must come before accepts(), which would otherwise search the item's old texts.
    m_cache[size_t(source)] = Cached();
    const int row = m_position.at(source);
    const bool shown = row >= 0;
    const bool accepted = accepts(source);

    if (!shown && !accepted)
        return;
    if (!shown) {
        const int at = insertionPoint(source, -1);
        beginInsertRows({}, at, at);
        m_rows.insert(at, source);
        renumber(at, int(m_rows.size()) - 1);
        endInsertRows();
        return;
    }
    if (!accepted) {
        beginRemoveRows({}, row, row);
        m_position[source] = -1;
        m_rows.remove(row);
        renumber(row, int(m_rows.size()) - 1);
        endRemoveRows();
        return;
    }

    // Two comparisons with the neighbours settle the common case, in which the row need not move;
    // a missing neighbour at either end counts as in order.
    const bool afterPrevious = row == 0 || less(m_rows.at(row - 1), source);
    const bool beforeNext = row + 1 == m_rows.size() || less(source, m_rows.at(row + 1));
    if (afterPrevious && beforeNext) {
        emit dataChanged(index(row, 0), index(row, 0));
        return;
    }

    // The row is left out of the search, as its old place no longer follows the order. Moving row
    // 1 to target 3 is announced to Qt as destination 4, while moving row 3 to target 1 is
    // announced as 1.
    const int target = insertionPoint(source, row);
    if (target == row) {
        emit dataChanged(index(row, 0), index(row, 0));
        return;
    }
    // beginMoveRows counts the destination before the moved row is taken out.
    beginMoveRows({}, row, row, {}, target > row ? target + 1 : target);
    // The target was counted without this row, so it has to be taken out before it is put back in.
    m_rows.remove(row);
    m_rows.insert(target, source);
    // Rows outside the span between the old and the new place keep their numbers.
    renumber(std::min(row, target), std::max(row, target));
    endMoveRows();
    // A move tells views only about the place, so the changed contents need a signal of their own.
    emit dataChanged(index(target, 0), index(target, 0));
}
