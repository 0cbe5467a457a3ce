#pragma once

#include <QAbstractTableModel>

#include <vector>

struct ProjectclassItem;

// The rows of the project-class list: each row is one document item, its
// three columns the item's name, value and comment. The model holds pointers
// only; the texts are read from the items when a cell is drawn, so a refill
// of many thousand rows costs a vector, not a widget per cell.
class ProjectclassTableModel : public QAbstractTableModel
{
public:
    static constexpr int kColumnCount = 3;

    explicit ProjectclassTableModel(QObject* parent = nullptr);
    ~ProjectclassTableModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Replaces every row (a reset: selection and editors go).
    void SetRows(std::vector<ProjectclassItem*> rows);
    void AppendRows(const std::vector<ProjectclassItem*>& rows);
    // Removes the rows first..last (inclusive).
    void RemoveRows(int first, int last);
    // The item's text in the cell changed.
    void CellChanged(int row, int column);

    int RowCount() const { return static_cast<int>(m_rows.size()); }
    // Null outside the rows.
    ProjectclassItem* ItemAt(int row) const;

private:
    std::vector<ProjectclassItem*> m_rows;
};
