#pragma once

#ifndef Q_MOC_RUN
#include "log/core/ILogNotify.h"
#include "log/view/LogDisplayList.h"
#include "log/view/LogViewFilter.h"
#include "platform/CString.h"
#endif

#include <QAbstractScrollArea>
#include <QColor>
#include <QEvent>
#include <QFont>
#include <QFontMetrics>
#include <QRect>

#include <cstdint>
#include <memory>
#include <string>

class LogChannel;
class QPainter;

// The output pane: shows one log channel with its colours, styles and
// sections, follows it as text arrives, scrolls, keeps a line caret and a
// selection of whole lines, and hides the runs a filter rejects.
//
// It never parses mark-up itself: it walks the channel with a LogIterator and
// keeps a small item per token (LogDisplayList.h). The list grows
// incrementally: a rebuild starts at the last chunk, a growing run is
// extended in place and a trimmed block takes exactly its own items along.
// Rebuilds are throttled to one per redraw delay; the flush at idle time
// catches up.
class LogViewCtrl : public QAbstractScrollArea, public ILogNotify
{
    Q_OBJECT

public:
    // Registers the pane as a follower of `channelName`; an empty name
    // registers nothing.
    explicit LogViewCtrl(const std::string& channelName, QWidget* parent = nullptr);
    ~LogViewCtrl() override;
    LogViewCtrl(const LogViewCtrl&) = delete;
    LogViewCtrl& operator=(const LogViewCtrl&) = delete;

    const std::string& GetChannelName() const { return m_channelName; }
    // The channel of the pane's name (made when missing).
    LogChannel& GetChannel() const;
    std::string GetTitle() const;

    const LogViewFilter& GetFilter() const { return m_filter; }
    void SetFilter(const LogViewFilter& filter);

    void SetCaretLine(int y, bool extend);
    // 0 up, 1 down, 2 page up, 3 page down, 6 top, 7 end.
    void MoveCaret(int code, bool extend);
    void OnSelectAll();
    int GetCaretLine() const { return m_caretLine; }
    QRect GetSelection() const { return m_selection; }
    int GetLineHeight() const { return m_lineHeight; }
    int GetLinesPerPage() const { return m_linesPerPage; }
    // The lines the document is made of (the visible ones under a filter).
    int LinesInUse() const;

    // The tools' setting of this pane (2 when made); the pane does not use it.
    int GetToolSetting() const { return m_toolSetting; }
    void SetToolSetting(int value) { m_toolSetting = value; }
    bool IsOverlayOn() const { return m_overlay; }

    // Renderings of the visible text: everything, or the selected lines.
    // Text: no mark-up, CR LF line ends, entities decoded. HTML: the stored
    // elements as HTML with the colours as font tags.
    void GetText(bool selectedOnly, std::string& out);
    void GetHtml(bool selectedOnly, std::string& out);
    void CopySelection();
    void CopyAll();
    // Writes the whole text (0 HTML, 1 plain text) into a new file in the
    // temporary folder and opens it with the desktop. The file stays until
    // the program ends (ReviewFiles).
    bool Review(int mode);

    // Searches from the line after the caret, wrapping round once; a hit
    // moves the caret there.
    bool FindNextText(const std::string& pattern, bool matchCase, bool wholeWord);
    bool FindNextWarningError();
    bool FindNextTagChange();
    bool FindNextLevelChange();
    // The first matching line's y in [from, to), or -1.
    int FindText(int from, int to, const std::string& pattern, bool matchCase, bool wholeWord);
    std::string GetFoundLevelName() const;
    std::string GetFoundTagNames() const;

    // Brings the list up to date; true when it changed.
    bool UpdateDisplayList(LogChannel& channel);
    void Refresh(LogChannel& channel);
    void RefreshThrottled();

    // Draws the part `clip` (document pixels) of the text.
    void Paint(QPainter& painter, const QRect& clip);

    // Counters of the display list.
    struct Counts
    {
        int chunks = 0;
        int sections = 0;
        int lines = 0;
        int visibleLines = 0;
        int items = 0;
    };
    const Counts& GetCounts() const { return m_counts; }
    const logview::dl_item* FirstItem() const { return m_first.get(); }
    bool IsDirty() const { return m_dirty; }

    // ILogNotify
    void OnTextAdded(LogChannel& channel) override;
    void OnBlockRemoved(LogChannel& channel, TextBlock& block) override;
    void OnFlush() override;
    void OnSettingsChanged() override;
    void OnCleared(LogChannel& channel) override;
    void OnTitleChanged(LogChannel& channel) override;

    // The number of the registered message a pane posts to its parent when
    // its channel's title changed; the event is a TabLabelEvent.
    static std::uint32_t TabLabelMessage();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;

private:
    friend class LogViewWalker;

    void ResetDisplayList();
    void DropOldestChunk();
    void Link(std::unique_ptr<logview::dl_item> item, logview::dl_item*& cursor);
    logview::dl_item* NextVisible(logview::dl_item* item) const;
    const logview::dl_item* NextVisible(const logview::dl_item* item) const
    {
        return NextVisible(const_cast<logview::dl_item*>(item));
    }
    void RecountVisibleLines();
    bool UpdateScrollRanges();
    void ScrollToBottom();
    bool ScrollBy(int dx, int dy);
    void VerticalAction(int code);
    void SetSelection(int anchorX, int anchorY, int endX, int endY, int caretY);
    void InvalidateDocRect(const QRect& rect);
    void LoadFontMetrics();
    void ReadSystemSettings();
    int StartOfSearch() const;
    template <class Search> bool FindNext(Search search);
    int FindWarningError(int from, int to);
    int FindSectionChange(int from, int to, bool byLevel);
    void PutOnClipboard(bool selectedOnly);

    std::string m_channelName;
    int m_wheelLines = 3;
    int m_linesPerPage = 1;
    int m_lineHeight = 16;
    bool m_dirty = false;
    int m_redrawDelay = 500;
    std::uint32_t m_lastRefresh = 0;
    int m_anchorX = 0;
    int m_anchorY = 0;
    int m_endX = 0;
    int m_endY = 0;
    bool m_tracking = false;
    QRect m_selection;
    bool m_hasFocus = false;
    int m_caretLine = 0;
    int m_widestLine = 0;
    LogViewFilter m_filter;
    int m_toolSetting = 2;
    bool m_overlay = false;
    int m_foundLevel = -1;
    std::uint64_t m_foundMask = 0;
    int m_wheelRemainder = 0;
    long long m_linesMet = 0;        // line ends built since the last rebuild
    unsigned m_paintGeneration = 1;  // checkpoints of other generations are stale
    bool m_inScrollUpdate = false;
    Counts m_counts;

    std::unique_ptr<logview::dl_item> m_first;
    logview::dl_item* m_lastItem = nullptr;
    logview::dl_chunk* m_lastChunk = nullptr;
    logview::dl_section* m_lastSection = nullptr;
    logview::dl_line* m_lastLine = nullptr;
};

// The event behind LogViewCtrl::TabLabelMessage: the channel's name, copied.
class TabLabelEvent : public QEvent
{
public:
    explicit TabLabelEvent(std::string channelName);
    const std::string& ChannelName() const { return m_channelName; }

private:
    std::string m_channelName;
};

// Puts the clipboard's "HTML Format" header (offsets of the whole document)
// in front of an HTML text.
void AddHtmlClipboardHeader(std::string& html);

// The view state all panes share: the four text styles, the fonts per style
// bits and the plain font's metrics.
namespace logview
{
struct TextStyle
{
    bool bold = false;
    bool italic = false;
    bool underline = false;
    std::uint32_t textColor = LogColor::kDefaultText;
    std::uint32_t backColor = LogColor::kDefaultBack;
};
// The panes' font of the family `name` before size and style: where this
// system has no such family, the fixed-width one it draws in its place.
QFont MakeLogFont(const CString& name);
// The panes' font of the family `name` at `sizeTenths` of a point (below one
// point, one point) in style bits 0..7 (bold 1, italic 2, underline 4): what
// the panes draw with for those settings.
QFont MakeLogFont(const CString& name, int sizeTenths, int bits);
// The font of style bits 0..7 (bold 1, italic 2, underline 4); others give 0.
const QFont& GetLogFont(int bits);
const QFontMetrics& GetLogFontMetrics(int bits);
void ReleaseLogFonts();
const TextStyle& GetStyle(int index); // OutputSettings::Style
// A colour word as a colour, the marker bits dropped.
QColor ToColor(std::uint32_t word);
} // namespace logview
