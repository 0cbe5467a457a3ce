#pragma once

#include "layout/parser/TagWidget.h"

// The widget elements. Each is small: its kind and its own attributes.

// `checkbox` and `radio`: a caption.
class TagChkBox : public TagWidget
{
public:
    using TagWidget::TagWidget;
    int GetKind() const override { return WidgetKind::kCheckBox; }
    CString text;

protected:
    bool ApplyKindAttribute(const CString& name, const CString& value) override;
};

class TagRadio : public TagWidget
{
public:
    using TagWidget::TagWidget;
    int GetKind() const override { return WidgetKind::kRadio; }
    CString text;

protected:
    bool ApplyKindAttribute(const CString& name, const CString& value) override;
};

class TagSlider : public TagWidget
{
public:
    using TagWidget::TagWidget;
    int GetKind() const override { return WidgetKind::kSlider; }
    CString tickfreq;
    CString lobuddy;
    CString hibuddy;
    CString valuebuddy;
    CString lock;
    CString units;

protected:
    bool ApplyKindAttribute(const CString& name, const CString& value) override;
};

class TagEdit : public TagWidget
{
public:
    using TagWidget::TagWidget;
    int GetKind() const override { return WidgetKind::kEdit; }
    CString units;
    CString offset;

protected:
    bool ApplyKindAttribute(const CString& name, const CString& value) override;
};

class TagText : public TagWidget
{
public:
    using TagWidget::TagWidget;
    int GetKind() const override { return WidgetKind::kText; }
    CString units;
    CString pattern;

protected:
    bool ApplyKindAttribute(const CString& name, const CString& value) override;
};

class TagButton : public TagWidget
{
public:
    using TagWidget::TagWidget;
    int GetKind() const override { return WidgetKind::kButton; }
    CString action;
    CString text;
    CString options;

protected:
    bool ApplyKindAttribute(const CString& name, const CString& value) override;
};

class TagDroplist : public TagWidget
{
public:
    using TagWidget::TagWidget;
    int GetKind() const override { return WidgetKind::kDroplist; }
    bool listIsExpression = false;
    bool valuesIsExpression = false;
    bool force = false;
    CString list;
    CString values;

protected:
    bool ApplyKindAttribute(const CString& name, const CString& value) override;
};

class TagGroupBox : public TagWidget
{
public:
    using TagWidget::TagWidget;
    int GetKind() const override { return WidgetKind::kGroupBox; }
};

class TagRule : public TagWidget
{
public:
    using TagWidget::TagWidget;
    int GetKind() const override { return WidgetKind::kRule; }
};

class TagProgress : public TagWidget
{
public:
    using TagWidget::TagWidget;
    int GetKind() const override { return WidgetKind::kProgress; }
};

// `page`: one page of controls. Its style text is never parsed.
class TagPage : public TagWidget
{
public:
    static constexpr int kMergeNone = 0;
    static constexpr int kMergeAcross = 1;
    static constexpr int kMergeDown = 2;

    using TagWidget::TagWidget;
    int GetKind() const override { return WidgetKind::kPage; }
    int merge = kMergeNone;
    bool lazy = true;

protected:
    bool ApplyKindAttribute(const CString& name, const CString& value) override;
};
