#pragma once

#include "platform/CString.h"

#include <utility>

// A character-data item of a tag. The text is stored as given; cleaning is the
// tag's business (Tag::AddContent, Tag::AddComment).
class Content
{
public:
    Content() = default;
    explicit Content(CString text) : m_text(std::move(text)) {}
    virtual ~Content() = default;

    virtual bool IsComment() const { return false; }
    virtual void SetText(const CString& text) { m_text = text; }
    virtual CString GetText() const { return m_text; }

private:
    CString m_text;
};

// A comment item; it sits in the same list as the character data so the
// document order of both is kept.
class Comment : public Content
{
public:
    explicit Comment(CString text) : Content(std::move(text)) {}
    bool IsComment() const override { return true; }
};
