#pragma once

#include "layout/pages/LayoutForm.h"

#include <QScrollArea>

// One status pane of the loaded files, in a column to the right of the page
// view. It redraws its widgets when the document refreshes all pages.
class StatusView : public LayoutForm
{
public:
    explicit StatusView(QWidget* parent = nullptr);

    void OnInitialUpdate() override;
    void OnUpdate(zyn::View* sender, std::intptr_t hint, zyn::HintObject* hintObject) override;
    // A widget's message: in the main window's status line and, in the
    // error colour, on the "Projector Control" channel.
    void Report(const CString& text) override;
    // The width the column needs: the form's scroll width (known from the
    // initial update on).
    int GetScrollWidth() const { return m_scrollWidth; }
    // Its column: as wide as the frame lays it out (the scroll width and a
    // margin), as high as the form (or, at least, kMinimumHeight of it).
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    static constexpr int kColumnExtra = 11;
    static constexpr int kMinimumHeight = 100;
    // The document goes before its frames: the widgets, their subscriptions
    // and the elements they point into go now.
    void Detach();

private:
    int m_scrollWidth = 0;
    int m_scrollHeight = 0;
};
