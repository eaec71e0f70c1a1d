#pragma once

#include "library/LibraryTab.h"

#include <QAbstractProxyModel>
#include <QCollator>
#include <QCollatorSortKey>
#include <QList>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <QStringMatcher>
#include <QUuid>
#include <array>
#include <optional>
#include <vector>

class DownloadListModel;
struct Item;

// The rows the download list shows: the items that pass the tab, status and search filters,
// in the chosen order. The order is a total one (ties fall back to the stored position), so
// one changed item is moved to its place by a binary search instead of re-sorting the list,
// and an item whose place and filter result stay the same only repaints its own row.
class DownloadListFilter : public QAbstractProxyModel {
    Q_OBJECT

public:
    // Shown to the user and stored as the values of `order` and `status`.
    static const QStringList& orderNames();
    static const QStringList& statusNames();

    explicit DownloadListFilter(DownloadListModel* source, QObject* parent = nullptr);

    LibraryTab tab() const { return m_tab; }
    QString status() const { return m_status; }
    QString search() const { return m_search; }
    QString order() const { return m_order; }
    void setTab(LibraryTab tab);
    void setStatus(const QString& status);
    void setSearch(const QString& search);
    void setOrder(const QString& order);

    DownloadListModel* items() const { return m_source; }
    const Item& item(int row) const;
    int sourceRow(int row) const { return m_rows.at(row); }
    // The display row of a stored item, or -1 when it is filtered out.
    int rowOfSource(int sourceRow) const;
    QList<QUuid> ids() const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QModelIndex mapToSource(const QModelIndex& proxyIndex) const override;
    QModelIndex mapFromSource(const QModelIndex& sourceIndex) const override;

private:
    enum class Order { queue, newest, oldest, nameAscending, nameDescending };

    void setSourceModel(QAbstractItemModel* model) override;
    void refilter();
    // After the stored rows were reset or reordered: what was kept per row is dropped.
    void sourceReset();
    void rebuild();
    bool accepts(int source) const;
    bool less(int a, int b) const;
    int compareNames(int a, int b) const;
    const QCollatorSortKey& key(int source) const;
    // The searched fields of a stored item in the form the search compares.
    const std::array<QString, 4>& searchForms(int source) const;
    // Where `source` belongs among the shown rows, leaving the row at `skip` out of account.
    int insertionPoint(int source, int skip) const;
    void renumber(int from, int to);

    void sourceInserted(int first, int last);
    void sourceAboutToBeRemoved(int first, int last);
    void sourceRemoved(int first, int last);
    void sourceChanged(int first, int last, const QList<int>& roles);
    void changed(int source);

    DownloadListModel* m_source;
    LibraryTab m_tab = LibraryTab::all;
    QString m_status;
    QString m_search;
    QLocale m_locale;
    // The search text in the form the search compares.
    QStringMatcher m_matcher;
    QString m_order;
    Order m_sort = Order::queue;
    QCollator m_collator;

    QList<int> m_rows;     // display row -> stored row
    QList<int> m_position; // stored row -> display row, or -1
    // Kept per stored row until the item changes.
    struct Cached {
        std::optional<QCollatorSortKey> key;
        std::optional<std::array<QString, 4>> searchForms;
    };
    mutable std::vector<Cached> m_cache;
};
