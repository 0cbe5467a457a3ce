#include "log/view/LogViewCtrl.h"

#include "log/core/LogChannel.h"
#include "log/core/LogIterator.h"
#include "log/core/LogListeners.h"
#include "log/core/OutputSettings.h"
#include "platform/Clock.h"
#include "platform/gui/RegisteredMessages.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <array>
#include <climits>
#include <optional>

using namespace logview;

namespace logview
{
namespace
{
struct SharedViewState
{
    std::array<TextStyle, OutputSettings::StyleCount> styles;
    std::array<std::optional<QFont>, 8> fonts;
    std::array<std::optional<QFontMetrics>, 8> metrics;
};

SharedViewState& Shared()
{
    static SharedViewState state;
    return state;
}
} // namespace

QFont MakeLogFont(const CString& name)
{
    QFont font(name.Left(32).ToQString());
    font.setStyleHint(QFont::TypeWriter);
    return font;
}

QFont MakeLogFont(const CString& name, int sizeTenths, int bits)
{
    QFont font = MakeLogFont(name);
    font.setPointSizeF(std::max(sizeTenths, 10) / 10.0);
    font.setBold((bits & 1) != 0);
    font.setItalic((bits & 2) != 0);
    font.setUnderline((bits & 4) != 0);
    return font;
}

const QFont& GetLogFont(int bits)
{
    if (bits < 0 || bits > 7)
        bits = 0;
    std::optional<QFont>& slot = Shared().fonts[static_cast<std::size_t>(bits)];
    if (!slot)
    {
        const OutputSettings& settings = OutputSettings::GetInstance();
        slot = MakeLogFont(settings.fontName, settings.fontSize, bits);
    }
    return *slot;
}

const QFontMetrics& GetLogFontMetrics(int bits)
{
    if (bits < 0 || bits > 7)
        bits = 0;
    std::optional<QFontMetrics>& slot = Shared().metrics[static_cast<std::size_t>(bits)];
    if (!slot)
        slot.emplace(GetLogFont(bits));
    return *slot;
}

void ReleaseLogFonts()
{
    for (auto& font : Shared().fonts)
        font.reset();
    for (auto& metrics : Shared().metrics)
        metrics.reset();
}

const TextStyle& GetStyle(int index)
{
    return Shared().styles[static_cast<std::size_t>(std::clamp(index, 0, OutputSettings::StyleCount - 1))];
}

QColor ToColor(std::uint32_t word)
{
    return QColor(static_cast<int>(word & 0xff), static_cast<int>((word >> 8) & 0xff),
                  static_cast<int>((word >> 16) & 0xff));
}

namespace
{
void CopyStyles()
{
    const OutputSettings& settings = OutputSettings::GetInstance();
    for (int i = 0; i < OutputSettings::StyleCount; ++i)
    {
        const OutputSettings::TextStyle& from = settings.styles[static_cast<std::size_t>(i)];
        TextStyle& to = Shared().styles[static_cast<std::size_t>(i)];
        to.bold = from.bold;
        to.italic = from.italic;
        to.underline = from.underline;
        to.textColor = from.textColor;
        to.backColor = from.backColor;
    }
}
} // namespace
} // namespace logview

TabLabelEvent::TabLabelEvent(std::string channelName)
    : QEvent(static_cast<QEvent::Type>(LogViewCtrl::TabLabelMessage())), m_channelName(std::move(channelName))
{
}

std::uint32_t LogViewCtrl::TabLabelMessage()
{
    static const std::uint32_t message = zyn::RegisterWindowMessage("ZYN LogViewCtrl TabLabelChanged");
    return message;
}

LogViewCtrl::LogViewCtrl(const std::string& channelName, QWidget* parent)
    : QAbstractScrollArea(parent), m_channelName(channelName)
{
    setObjectName(QStringLiteral("MFCLogViewCtrl"));
    setFocusPolicy(Qt::StrongFocus);
    setFrameShape(QFrame::StyledPanel);
    setFrameShadow(QFrame::Sunken);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setCursor(Qt::ArrowCursor);
    if (!m_channelName.empty())
        RegisterLogListener(m_channelName, this);
    ReadSystemSettings();
    OnSettingsChanged();
}

LogViewCtrl::~LogViewCtrl()
{
    if (!m_channelName.empty())
    {
        UnregisterLogListener(m_channelName, this);
        // Closing a pane discards its channel's text.
        RemoveLogChannel(m_channelName);
    }
    ResetDisplayList();
}

LogChannel& LogViewCtrl::GetChannel() const
{
    return GetLogChannel(m_channelName);
}

std::string LogViewCtrl::GetTitle() const
{
    return GetChannel().GetTitle();
}

int LogViewCtrl::LinesInUse() const
{
    return m_filter.IsActive() ? m_counts.visibleLines : m_counts.lines;
}

// ---------------------------------------------------------------------------
// The display list

void LogViewCtrl::Link(std::unique_ptr<dl_item> item, dl_item*& cursor)
{
    dl_item* raw = item.get();
    if (!cursor)
    {
        // Only the first item of a list read from the start has no cursor.
        item->next = std::move(m_first);
        if (item->next)
            item->next->previous = raw;
        m_first = std::move(item);
    }
    else
    {
        item->previous = cursor;
        item->next = std::move(cursor->next);
        if (item->next)
            item->next->previous = raw;
        cursor->next = std::move(item);
    }
    if (!raw->next)
        m_lastItem = raw;
    cursor = raw;
}

bool LogViewCtrl::UpdateDisplayList(LogChannel& channel)
{
    if (!m_dirty && m_first)
        return false;
    bool changed = false;
    LogIterator it(channel);
    dl_item* cursor = nullptr;
    if (m_lastChunk)
    {
        if (it.SeekBlock(m_lastChunk->block))
        {
            cursor = m_lastChunk;
        }
        else
        {
            // The block went: read everything again, starting with the
            // first block's start (the iterator has not moved).
            ResetDisplayList();
            changed = true;
        }
    }
    bool visible = m_filter.IsActive() && m_lastSection && m_filter.Passes(m_lastSection->Header());

    LogToken token;
    while (it.Next(token))
    {
        if (cursor && cursor->next)
        {
            dl_item* next = cursor->next.get();
            if (token.kind >= 3 && token.kind <= 23 && next->kind == token.kind)
            {
                auto* run = static_cast<dl_run*>(next);
                if (run->first == token.first && run->last != token.last)
                {
                    run->last = token.last;
                    changed = true;
                }
            }
            cursor = next;
            if (token.kind == LogToken::RunStart && m_filter.IsActive())
                visible = m_filter.Passes(static_cast<dl_section*>(cursor)->Header());
            continue;
        }
        switch (token.kind)
        {
        case LogToken::BlockStart:
        {
            auto chunk = std::make_unique<dl_chunk>(token.block, m_linesMet);
            dl_chunk* raw = chunk.get();
            Link(std::move(chunk), cursor);
            if (m_lastChunk)
                m_lastChunk->nextChunk = raw;
            m_lastChunk = raw;
            ++m_counts.chunks;
            break;
        }
        case LogToken::RunStart:
        {
            auto section = std::make_unique<dl_section>(token.first);
            dl_section* raw = section.get();
            Link(std::move(section), cursor);
            if (m_lastSection)
                m_lastSection->nextSection = raw;
            m_lastSection = raw;
            ++m_counts.sections;
            if (m_filter.IsActive())
                visible = m_filter.Passes(raw->Header());
            break;
        }
        case LogToken::NewLine:
        {
            auto line = std::make_unique<dl_line>();
            dl_line* raw = line.get();
            Link(std::move(line), cursor);
            if (m_lastLine)
                m_lastLine->nextLine = raw;
            m_lastLine = raw;
            if (m_lastSection && !m_lastSection->firstLine)
                m_lastSection->firstLine = raw;
            ++m_counts.lines;
            ++m_linesMet;
            if (visible)
                ++m_counts.visibleLines;
            break;
        }
        default:
        {
            std::unique_ptr<dl_run> run = MakeRunItem(token.kind, token.first, token.last);
            if (!run)
                continue; // a kind the pane does not show
            dl_run* raw = run.get();
            Link(std::move(run), cursor);
            raw->Resolve();
            ++m_counts.items;
            break;
        }
        }
        changed = true;
    }
    return changed;
}

void LogViewCtrl::ResetDisplayList()
{
    // Front to back, so no item's destruction recurses into its successors.
    while (m_first)
        m_first = std::move(m_first->next);
    m_lastItem = nullptr;
    m_lastChunk = nullptr;
    m_lastSection = nullptr;
    m_lastLine = nullptr;
    m_counts = Counts{};
    m_linesMet = 0;
    ++m_paintGeneration;
    m_caretLine = 0;
    m_widestLine = 0;
    m_selection = QRect();
    if (viewport())
        viewport()->update();
    UpdateScrollRanges();
}

void LogViewCtrl::DropOldestChunk()
{
    auto* firstChunk = static_cast<dl_chunk*>(m_first.get());
    dl_chunk* nextChunk = firstChunk->nextChunk;
    const bool filtered = m_filter.IsActive();
    bool sectionPasses = false;
    // Detach the items up to the next chunk, then free them front to back.
    std::unique_ptr<dl_item> dropped = std::move(m_first);
    if (nextChunk)
    {
        m_first = std::move(nextChunk->previous->next);
        m_first->previous = nullptr;
    }
    while (dropped)
    {
        dl_item* item = dropped.get();
        switch (item->kind)
        {
        case LogToken::BlockStart:
            --m_counts.chunks;
            break;
        case LogToken::RunStart:
            --m_counts.sections;
            sectionPasses = filtered && m_filter.Passes(static_cast<dl_section*>(item)->Header());
            break;
        case LogToken::NewLine:
            --m_counts.lines;
            if (sectionPasses)
                --m_counts.visibleLines;
            break;
        default:
            --m_counts.items;
            break;
        }
        if (item == m_lastItem)
            m_lastItem = nullptr;
        if (item == m_lastChunk)
            m_lastChunk = nullptr;
        if (item == m_lastSection)
            m_lastSection = nullptr;
        if (item == m_lastLine)
            m_lastLine = nullptr;
        dropped = std::move(item->next);
    }
}

void LogViewCtrl::OnBlockRemoved(LogChannel& channel, TextBlock& block)
{
    if (!m_first || m_first->kind != LogToken::BlockStart)
        return;
    if (static_cast<dl_chunk*>(m_first.get())->block == &block)
    {
        DropOldestChunk();
        m_dirty = true;
        RefreshThrottled();
        return;
    }
    ResetDisplayList();
    OnTextAdded(channel);
}

dl_item* LogViewCtrl::NextVisible(dl_item* item) const
{
    if (!item || !m_filter.IsActive())
        return item;
    dl_section* section = nullptr;
    if (item->kind == LogToken::RunStart)
        section = static_cast<dl_section*>(item);
    else if (item->kind == LogToken::BlockStart && item->next && item->next->kind == LogToken::RunStart)
        section = static_cast<dl_section*>(item->next.get());
    else
        return item;
    while (section && !m_filter.Passes(section->Header()))
        section = section->nextSection;
    return section;
}

void LogViewCtrl::RecountVisibleLines()
{
    int lines = 0;
    for (const dl_item* item = NextVisible(m_first.get()); item; item = NextVisible(item->next.get()))
        if (item->kind == LogToken::NewLine)
            ++lines;
    m_counts.visibleLines = lines + 1;
}

void LogViewCtrl::SetFilter(const LogViewFilter& filter)
{
    m_filter = filter;
    ++m_paintGeneration;
    if (m_filter.IsActive())
        RecountVisibleLines();
    viewport()->update();
    UpdateScrollRanges();
}

// ---------------------------------------------------------------------------
// Refreshing

void LogViewCtrl::RefreshThrottled()
{
    const std::uint32_t now = zyn::GetTickCount();
    // Unsigned difference: right across the tick counter's wrap.
    if (now - m_lastRefresh > static_cast<std::uint32_t>(m_redrawDelay))
    {
        m_lastRefresh = now;
        Refresh(GetChannel());
    }
}

void LogViewCtrl::Refresh(LogChannel& channel)
{
    const int oldLines = LinesInUse();
    UpdateDisplayList(channel);
    if (UpdateScrollRanges())
        ScrollToBottom();
    const int newLines = LinesInUse();
    const int top = std::min(oldLines, newLines) * m_lineHeight - verticalScrollBar()->value();
    const int bottom = (std::max(oldLines, newLines) + 1) * m_lineHeight - verticalScrollBar()->value();
    if (bottom > 0 && top < viewport()->height())
        viewport()->update();
    m_dirty = false;
}

void LogViewCtrl::OnTextAdded(LogChannel&)
{
    m_dirty = true;
    RefreshThrottled();
}

void LogViewCtrl::OnFlush()
{
    if (!m_dirty)
        return;
    m_lastRefresh = zyn::GetTickCount();
    Refresh(GetChannel());
}

void LogViewCtrl::OnSettingsChanged()
{
    ++m_paintGeneration; // the section colours come from the settings
    ReleaseLogFonts();
    LoadFontMetrics();
    m_linesPerPage = std::max(1, viewport()->height() / m_lineHeight);
    CopyStyles();
    m_redrawDelay = OutputSettings::GetInstance().redrawDelay;
    viewport()->update();
    m_lastRefresh = zyn::GetTickCount();
    if (!m_channelName.empty())
        Refresh(GetChannel());
}

void LogViewCtrl::OnCleared(LogChannel&)
{
    ResetDisplayList();
}

void LogViewCtrl::OnTitleChanged(LogChannel& channel)
{
    if (QWidget* parent = parentWidget())
        QCoreApplication::postEvent(parent, new TabLabelEvent(channel.GetName())); // Qt owns posted events
}

void LogViewCtrl::LoadFontMetrics()
{
    const QFontMetrics& metrics = GetLogFontMetrics(0);
    m_lineHeight = std::max(1, metrics.height() + std::max(0, metrics.leading()));
}

void LogViewCtrl::ReadSystemSettings()
{
    m_wheelLines = QApplication::wheelScrollLines();
}

// ---------------------------------------------------------------------------
// Scrolling

bool LogViewCtrl::UpdateScrollRanges()
{
    QScrollBar* bar = verticalScrollBar();
    if (m_inScrollUpdate || !bar)
        return false;
    m_inScrollUpdate = true;
    const bool atBottom = bar->maximum() <= 0 || bar->value() >= bar->maximum();
    // The document plus its last, unfinished line.
    const int document = (LinesInUse() + 1) * m_lineHeight;
    bar->setRange(0, std::max(0, document - viewport()->height()));
    bar->setPageStep(std::max(1, m_linesPerPage * m_lineHeight));
    bar->setSingleStep(m_lineHeight);
    QScrollBar* hbar = horizontalScrollBar();
    hbar->setRange(0, std::max(0, m_widestLine - viewport()->width()));
    hbar->setPageStep(std::max(1, viewport()->width()));
    hbar->setSingleStep(std::max(1, viewport()->width() / 16));
    m_inScrollUpdate = false;
    return atBottom;
}

void LogViewCtrl::ScrollToBottom()
{
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

bool LogViewCtrl::ScrollBy(int dx, int dy)
{
    QScrollBar* h = horizontalScrollBar();
    QScrollBar* v = verticalScrollBar();
    const int newX = std::clamp(h->value() + dx, 0, h->maximum());
    const int newY = std::clamp(v->value() + dy, 0, v->maximum());
    if (newX == h->value() && newY == v->value())
        return false;
    h->setValue(newX);
    v->setValue(newY);
    return true;
}

void LogViewCtrl::VerticalAction(int code)
{
    QScrollBar* v = verticalScrollBar();
    switch (code)
    {
    case 0:
        ScrollBy(0, -m_lineHeight);
        break;
    case 1:
        ScrollBy(0, m_lineHeight);
        break;
    case 2:
        ScrollBy(0, -m_lineHeight * m_linesPerPage);
        break;
    case 3:
        ScrollBy(0, m_lineHeight * m_linesPerPage);
        break;
    case 6:
        v->setValue(0);
        break;
    case 7:
        v->setValue(v->maximum());
        break;
    default:
        break;
    }
}

void LogViewCtrl::scrollContentsBy(int dx, int dy)
{
    viewport()->scroll(dx, dy);
}

void LogViewCtrl::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    m_linesPerPage = std::max(1, viewport()->height() / m_lineHeight);
    if (UpdateScrollRanges())
        ScrollToBottom();
}

// ---------------------------------------------------------------------------
// Caret and selection

void LogViewCtrl::InvalidateDocRect(const QRect& rect)
{
    if (!rect.isEmpty())
        viewport()->update(rect.translated(-horizontalScrollBar()->value(), -verticalScrollBar()->value()));
}

void LogViewCtrl::SetSelection(int anchorX, int anchorY, int endX, int endY, int caretY)
{
    m_anchorX = anchorX;
    m_anchorY = anchorY;
    m_endX = endX;
    m_endY = endY;
    const int top = m_lineHeight * (std::min(anchorY, endY) / m_lineHeight);
    const int bottom = m_lineHeight * (std::max(anchorY, endY) / m_lineHeight + 1);
    const QRect selection(0, top, std::max(1, viewport()->width() + horizontalScrollBar()->value()), bottom - top);
    // Only the lines whose state changed repaint.
    const QRegion changed = QRegion(m_selection).xored(QRegion(selection));
    for (const QRect& rect : changed)
        InvalidateDocRect(rect);
    m_selection = selection;

    const int caret = m_lineHeight * (caretY / m_lineHeight);
    if (caret != m_caretLine)
    {
        InvalidateDocRect(QRect(0, m_caretLine, selection.width(), m_lineHeight));
        InvalidateDocRect(QRect(0, caret, selection.width(), m_lineHeight));
        m_caretLine = caret;
    }
}

void LogViewCtrl::SetCaretLine(int y, bool extend)
{
    const long long end = static_cast<long long>(LinesInUse() + 1) * m_lineHeight;
    if (y < 0)
        y = 0;
    if (y >= end)
        y = LinesInUse() * m_lineHeight;
    if (!extend)
        m_anchorY = y;
    SetSelection(m_anchorX, m_anchorY, m_endX, y, y);

    const int clientHeight = viewport()->height();
    const int d = m_caretLine - verticalScrollBar()->value();
    if (d >= clientHeight)
        ScrollBy(0, d + m_lineHeight - clientHeight);
    else if (d < 0)
        ScrollBy(0, d);
}

void LogViewCtrl::MoveCaret(int code, bool extend)
{
    long long y = m_caretLine;
    switch (code)
    {
    case 0:
        y -= m_lineHeight;
        break;
    case 1:
        y += m_lineHeight;
        break;
    case 2:
        y -= static_cast<long long>(m_lineHeight) * m_linesPerPage;
        break;
    case 3:
        y += static_cast<long long>(m_lineHeight) * m_linesPerPage;
        break;
    case 6:
        y = 0;
        break;
    case 7:
        y = INT_MAX;
        break;
    default:
        return;
    }
    SetCaretLine(static_cast<int>(std::clamp<long long>(y, INT_MIN, INT_MAX)), extend);
}

void LogViewCtrl::OnSelectAll()
{
    m_anchorX = 0;
    m_anchorY = 0;
    MoveCaret(7, true);
}

// ---------------------------------------------------------------------------
// Keyboard and mouse

void LogViewCtrl::keyPressEvent(QKeyEvent* event)
{
    const Qt::KeyboardModifiers mods = event->modifiers();
    const bool ctrl = (mods & Qt::ControlModifier) != 0;
    const bool shift = (mods & Qt::ShiftModifier) != 0;
    if (ctrl && shift && event->key() == Qt::Key_D)
    {
        m_overlay = !m_overlay;
        viewport()->update();
        return;
    }
    if (event->matches(QKeySequence::Copy))
    {
        CopySelection();
        return;
    }
    if (event->matches(QKeySequence::SelectAll))
    {
        OnSelectAll();
        return;
    }
    int code;
    switch (event->key())
    {
    case Qt::Key_PageUp:
        code = 2;
        break;
    case Qt::Key_PageDown:
        code = 3;
        break;
    case Qt::Key_End:
        code = 7;
        break;
    case Qt::Key_Home:
        code = 6;
        break;
    case Qt::Key_Up:
        code = 0;
        break;
    case Qt::Key_Down:
        code = 1;
        break;
    default:
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    for (int i = 0; i < std::max(1, event->count()); ++i)
    {
        if (ctrl)
            VerticalAction(code);
        else
            MoveCaret(code, shift);
    }
}

void LogViewCtrl::mousePressEvent(QMouseEvent* event)
{
    setFocus(Qt::MouseFocusReason);
    if (event->button() != Qt::LeftButton)
        return;
    const int x = event->position().toPoint().x();
    const int y = event->position().toPoint().y() + verticalScrollBar()->value();
    if (!(event->modifiers() & Qt::ShiftModifier))
    {
        m_anchorX = x;
        m_anchorY = y;
    }
    SetSelection(m_anchorX, m_anchorY, x, y, y);
    m_tracking = true;
}

void LogViewCtrl::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_tracking)
        return;
    const int x = event->position().toPoint().x();
    const int y = event->position().toPoint().y() + verticalScrollBar()->value();
    SetSelection(m_anchorX, m_anchorY, x, y, y);
    const int scroll = verticalScrollBar()->value();
    if (y < scroll)
        ScrollBy(0, y - scroll);
    else if (y + m_lineHeight - scroll > viewport()->height())
        ScrollBy(0, y + m_lineHeight - scroll - viewport()->height());
}

void LogViewCtrl::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        m_tracking = false;
}

void LogViewCtrl::wheelEvent(QWheelEvent* event)
{
    // Fine-grained wheels send parts of a notch; they add up to whole ones.
    m_wheelRemainder += event->angleDelta().y();
    const int notches = m_wheelRemainder / 120;
    m_wheelRemainder %= 120;
    const int lines = m_wheelLines == -1 ? m_linesPerPage : m_wheelLines;
    if (notches != 0)
        ScrollBy(0, -notches * m_lineHeight * lines);
    event->accept();
}

void LogViewCtrl::focusInEvent(QFocusEvent* event)
{
    m_hasFocus = true;
    InvalidateDocRect(QRect(0, m_caretLine, viewport()->width() + horizontalScrollBar()->value(), m_lineHeight));
    InvalidateDocRect(m_selection);
    QAbstractScrollArea::focusInEvent(event);
}

void LogViewCtrl::focusOutEvent(QFocusEvent* event)
{
    m_hasFocus = false;
    m_tracking = false;
    InvalidateDocRect(QRect(0, m_caretLine, viewport()->width() + horizontalScrollBar()->value(), m_lineHeight));
    InvalidateDocRect(m_selection);
    QAbstractScrollArea::focusOutEvent(event);
}

void LogViewCtrl::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
    {
        ReadSystemSettings();
        viewport()->update();
    }
    QAbstractScrollArea::changeEvent(event);
}

bool LogViewCtrl::event(QEvent* event)
{
    // Copy and Select All are the pane's own while it has the focus.
    if (event->type() == QEvent::ShortcutOverride)
    {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->matches(QKeySequence::Copy) || key->matches(QKeySequence::SelectAll))
        {
            event->accept();
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}
