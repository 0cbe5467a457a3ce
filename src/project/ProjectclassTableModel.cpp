#include "project/ProjectclassTableModel.h"

#include "project/CProjectclassDoc.h"

ProjectclassTableModel::ProjectclassTableModel(QObject* parent) : QAbstractTableModel(parent) {}

ProjectclassTableModel::~ProjectclassTableModel() = default;

int ProjectclassTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : RowCount();
}

int ProjectclassTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : kColumnCount;
}

QVariant ProjectclassTableModel::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return {};
    const ProjectclassItem* item = ItemAt(index.row());
    if (!item || index.column() < 0 || index.column() >= kColumnCount)
        return {};
    const CString& text = index.column() == 0 ? item->name : index.column() == 1 ? item->value : item->comment;
    return text.ToQString();
}

QVariant ProjectclassTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section)
    {
    case 0:
        return QStringLiteral("Name");
    case 1:
        return QStringLiteral("Value");
    case 2:
        return QStringLiteral("Comment");
    default:
        return {};
    }
}

Qt::ItemFlags ProjectclassTableModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable;
}

void ProjectclassTableModel::SetRows(std::vector<ProjectclassItem*> rows)
{
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

void ProjectclassTableModel::AppendRows(const std::vector<ProjectclassItem*>& rows)
{
    if (rows.empty())
        return;
    const int first = RowCount();
    beginInsertRows(QModelIndex(), first, first + static_cast<int>(rows.size()) - 1);
    m_rows.insert(m_rows.end(), rows.begin(), rows.end());
    endInsertRows();
}

void ProjectclassTableModel::RemoveRows(int first, int last)
{
    if (first < 0 || last >= RowCount() || first > last)
        return;
    beginRemoveRows(QModelIndex(), first, last);
    m_rows.erase(m_rows.begin() + first, m_rows.begin() + last + 1);
    endRemoveRows();
}

void ProjectclassTableModel::CellChanged(int row, int column)
{
    const QModelIndex cell = index(row, column);
    if (cell.isValid())
        emit dataChanged(cell, cell, {Qt::DisplayRole, Qt::EditRole});
}

ProjectclassItem* ProjectclassTableModel::ItemAt(int row) const
{
    if (row < 0 || row >= RowCount())
        return nullptr;
    return m_rows[static_cast<std::size_t>(row)];
}
