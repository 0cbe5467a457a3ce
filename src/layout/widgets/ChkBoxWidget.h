#pragma once

#include "layout/widgets/FieldWidget.h"

#include <QCheckBox>

// A check box: Int 0 or 1 in its field, or 2 for the third state of the
// 3STATE and AUTO3STATE styles.
class ChkBoxWidget : public QCheckBox, public FieldWidget
{
public:
    ChkBoxWidget(IConsumerWnd& owner, TagWidget& element, QWidget* parent);

    QWidget* GetWnd() override { return this; }
    void Refresh() override;
    void ApplyInitialValue(bool force) override;

    // The state the value text stands for: 1 for on/yes/true or a leading
    // 1, 2 for maybe/sorta or a leading number of 2 or more (0 unless the
    // box has three states), else 0.
    static int StateFromText(const CString& text, bool threeStates);

protected:
    void nextCheckState() override;

private:
    bool IsThreeState() const;
    void ShowState(int state);
    int GetState() const;
    void OnClicked();
};
