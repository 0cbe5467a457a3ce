#pragma once

#include "layout/pages/LayoutPage.h"

#include <QRect>

#include <vector>

// A page of the projector-control view: a layout page that can hold the
// page elements of several files under one name, each further element placed
// to the right of (merge across) or below (merge down) everything placed
// before it. The elements and parsers belong to the parsed files.
class I2CPage : public LayoutPage
{
public:
    I2CPage(FieldProducer* owner, LayoutParser* parser, TagPage* page);

    // A further element of the same page name; before the window is created.
    void AddPage(TagPage* page, LayoutParser* parser);
    // The first element's merge mode: 1 across, 2 down, 0 none (or no element).
    int GetMergeMode() const;

    const std::vector<TagPage*>& GetPageTags() const { return m_pageTags; }
    // A widget's message: in the main window's status line and, in the
    // error colour, on the "Projector Control" channel.
    void Report(const CString& text) override;

    // The union of the placed elements' rectangles.
    QRect GetArea() const { return m_area; }

protected:
    void OnInitDialog(QWidget& panel) override;

private:
    std::vector<TagPage*> m_pageTags;
    std::vector<LayoutParser*> m_parsers;
    QRect m_area;
};
