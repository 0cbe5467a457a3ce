#pragma once

#ifndef Q_MOC_RUN
#include "log/view/LogViewFilter.h"
#endif

#include <QDialog>

#include <cstdint>
#include <deque>
#include <string>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QListWidget;
class QListWidgetItem;

// "Filter Settings": which of the channel's tags a run must carry to be
// shown. The level part of the filter is not offered in this edition: its
// controls exist but stay hidden, and OK always turns the level filter off.
class LogFilterDlg : public QDialog
{
    Q_OBJECT

public:
    LogFilterDlg(const std::deque<std::string>& tagNames, const LogViewFilter& filter, QWidget* parent = nullptr);

    // The edited filter (after OK).
    const LogViewFilter& GetFilter() const { return m_filter; }

    // 1 << the index of the first tag name equal to `name`; 0 when none is.
    std::uint64_t TagBitOf(const std::string& name) const;

    QCheckBox* TagCheck() const { return m_tagCheck; }
    QListWidget* TagList() const { return m_tagList; }

    void accept() override;

private:
    void EnableTagPart();

    const std::deque<std::string>& m_tagNames;
    LogViewFilter m_filter;
    QCheckBox* m_tagCheck = nullptr;
    QLabel* m_tagLabel = nullptr;
    QListWidget* m_tagList = nullptr;
    QGroupBox* m_levelGroup = nullptr;
    QCheckBox* m_levelCheck = nullptr;
    QComboBox* m_comparison = nullptr;
    QComboBox* m_level = nullptr;
};
