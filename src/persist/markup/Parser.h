#pragma once

#include "persist/markup/MarkupInput.h"
#include "persist/markup/MarkupToken.h"
#include "persist/markup/MarkupTokenizer.h"
#include "platform/CString.h"

#include <iosfwd>
#include <memory>
#include <string>

class Tag;

// The reader of the suite's own mark-up (panel files, command files,
// project-class files). It is XML-like but not XML: attribute values may hold
// a raw '&' or '<', entities are not decoded, names are ASCII letters, digits
// and '_'. Each element becomes a Tag made by CreateTag, which the parsers of
// the panel and command languages override.
//
// Errors are CString texts "Error at line: L, column: C\n<message>"; the
// partial tree stays under the root after an error.
class Parser
{
public:
    // The error stream (may be null) is not owned.
    explicit Parser(std::ostream* errorStream = nullptr);
    // A copy is a fresh parser on the same error stream: no tree, no state.
    Parser(const Parser& other);
    Parser& operator=(const Parser&) = delete;
    virtual ~Parser();

    // Reads the file into a tree of its top element, replacing the previous
    // one. An unreadable file gives false with nothing reported (the caller
    // finds why in GetOpenFailure()); a FIFO or a device under the name is
    // such a file, refused without waiting on it. A parse error
    // gives false, writes "File: <path>, <error>" and a line end to the error
    // stream and, when asked, shows "File: <path>", a line end and the error
    // in a message box.
    bool ParseFile(const char* path, bool showMessageBox = false);
    // Reads a mark-up file written enciphered (the archive file cipher, no
    // header): deciphers the whole file, then parses it as ParseFile does. A
    // file that cannot be read or deciphered gives false with nothing
    // reported.
    bool ParseEncryptedFile(const char* path, bool showMessageBox = false);
    // The same as ParseFile over mark-up already in memory (for example text
    // that was deciphered first); `sourceName` stands for the path in the
    // error line.
    bool ParseText(std::string text, const char* sourceName, bool showMessageBox = false);
    // Why the last ParseFile or ParseEncryptedFile could not read its file
    // ("not a regular file (a FIFO)", "No such file or directory"); empty
    // when it could.
    const std::string& GetOpenFailure() const { return m_openFailure; }

    // The root of the last parse (null before the first one or when the root
    // could not even be made). The parser owns it until a caller takes it.
    Tag* GetRoot() const { return m_root.get(); }
    std::unique_ptr<Tag> TakeRoot() { return std::move(m_root); }

    // Raise the located error text (a CString) at the current position.
    // Overrides must raise too; should one return, the parse still stops.
    virtual void ReportError(const CString& text);
    virtual void UnexpectedEof();

    // Elements nest at most this deep; a deeper one is a located error, so
    // a hostile file cannot exhaust the stack of the recursive reader.
    static constexpr int kMaxDepth = 1000;

protected:
    // The element factory; the base makes a TagGroup of that name.
    virtual std::unique_ptr<Tag> CreateTag(const CString& name);

    std::ostream* GetErrorStream() const { return m_errorStream; }

private:
    bool Run(std::string text, const char* sourceName, bool showMessageBox);
    [[noreturn]] void ThrowLocated(const CString& text) const;
    [[noreturn]] void Fail(const CString& text);
    void Advance();
    void Expect(const MarkupToken& expected);
    CString ReadTagName();
    void ParseAttribute(Tag& tag);
    void ParseElement(Tag* enclosing);
    void ParseContent(Tag& tag);
    void ParseEndTag(const CString& startName);

    MarkupToken m_token;
    const MarkupToken m_startTag{MarkupTokenKind::StartTag};
    const MarkupToken m_endTag{MarkupTokenKind::EndTag};
    const MarkupToken m_closeTag{MarkupTokenKind::CloseTag};
    const MarkupToken m_closeEnd{MarkupTokenKind::EndTag};
    const MarkupToken m_shortcutClose{MarkupTokenKind::ShortcutClose};
    const MarkupToken m_equals{MarkupTokenKind::Equals};
    MarkupTokenizer m_tokenizer;
    std::unique_ptr<Tag> m_root;
    MarkupInput m_input;
    std::ostream* m_errorStream = nullptr;
    int m_depth = 0;
    std::string m_openFailure;
};
