#include "values/RegExp.h"

#include <array>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

namespace
{
enum Op : std::uint32_t
{
    OpChar,       // arg: the byte
    OpAny,        // any byte but the end of the text
    OpClass,      // followed by the 256-bit map in four entries
    OpSplit,      // push a resume point at arg, go on with the next instruction
    OpSplitJump,  // push a resume point at the next instruction, go to arg
    OpJump,       // go to arg
    OpGroupStart, // arg: group
    OpGroupEnd,   // arg: group
    OpMark,       // arg: cell; remember the position
    OpProgress,   // arg: cell; the next instruction's operand is where to go when nothing was consumed
    OpStackMark,  // arg: cell; remember the stack height
    OpNotMatched, // arg: cell; the look-ahead atom matched: unwind its stack and fail
    OpBackRef,    // arg: group
    OpEnd,        // the end of the text
    OpMatch,
};

// Undo records and resume points on the backtracking stack.
enum EntryKind : std::int32_t
{
    EntryResume,
    EntryGroupStart,
    EntryGroupEnd,
    EntryCell,
};

struct ParseError
{
    int code;
};

using ClassMap = std::array<std::uint32_t, 8>;

bool InMap(const ClassMap& map, unsigned char ch)
{
    return (map[ch >> 5] >> (ch & 31)) & 1u;
}

void AddToMap(ClassMap& map, unsigned char ch)
{
    map[ch >> 5] |= 1u << (ch & 31);
}

// The expansions of the abbreviations, as stored. Only the first element of
// each is ever compiled.
const char* Expansion(char letter)
{
    switch (letter)
    {
    case 'a':
        return "([a-zA-Z0-9])";
    case 'b':
        return "([ \t])";
    case 'c':
        return "([a-zA-Z])";
    case 'd':
        return "([0-9])";
    case 'h':
        return "([0-9a-fA-F])";
    case 'n':
        return "(\r|\r?\n)";
    case 'q':
        return "(\"[^\"]*\")|('[^']*')";
    case 'w':
        return "([a-zA-Z]+)";
    case 'z':
        return "([0-9]+)";
    default:
        return nullptr;
    }
}

struct Node
{
    enum Kind
    {
        Empty,
        Char,
        Any,
        Class,
        Group,
        Sequence,
        Alternative,
        Repeat,
        Not,
        BackRef,
        End,
    };

    Kind kind = Empty;
    unsigned char ch = 0;
    ClassMap map{};
    int number = 0;      // group of Group and BackRef
    char quantifier = 0; // '?', '*' or '+' of Repeat
    bool lazy = false;
    bool canBeEmpty = true;
    std::vector<Node> children;
};

Node MakeChar(unsigned char ch)
{
    Node n;
    n.kind = Node::Char;
    n.ch = ch;
    n.canBeEmpty = false;
    return n;
}

bool IsCloser(char ch)
{
    return ch == '\0' || ch == ')' || ch == '}' || ch == ']';
}

// Reads a pattern into a tree. Errors are thrown as ParseError and turned into
// the error code by RegExp::Parse.
class Parser
{
public:
    // `groupsOpened` and `groupEmpty` are shared with the parser of the outer
    // pattern when an abbreviation's expansion is read.
    Parser(const char* text, int& groupsOpened, std::vector<int>& groupEmpty, bool outermost)
        : m_pos(text), m_groupsOpened(groupsOpened), m_groupEmpty(groupEmpty),
          m_outermost(outermost)
    {
    }

    const char* Position() const { return m_pos; }

    Node ParseSequence()
    {
        Node seq;
        seq.kind = Node::Sequence;
        while (!IsCloser(*m_pos))
        {
            // A '|' with no element before it in this sequence is an ordinary
            // character; it starts an element of its own.
            Node element = ParseElement();
            if (*m_pos == '|')
                element = ParseAlternatives(std::move(element));
            seq.children.push_back(std::move(element));
        }
        seq.canBeEmpty = true;
        for (const Node& child : seq.children)
            seq.canBeEmpty = seq.canBeEmpty && child.canBeEmpty;
        return seq;
    }

    // One atom with its quantifier.
    Node ParseElement()
    {
        Node atom = ParseAtom();
        const char q = *m_pos;
        if (q != '?' && q != '*' && q != '+')
            return atom;
        ++m_pos;
        bool lazy = false;
        if (*m_pos == '?')
        {
            lazy = true;
            ++m_pos;
        }
        if (q != '?' && atom.canBeEmpty)
            throw ParseError{RegExp::EmptyRepeat};
        Node rep;
        rep.kind = Node::Repeat;
        rep.quantifier = q;
        rep.lazy = lazy;
        rep.canBeEmpty = q != '+' || atom.canBeEmpty;
        rep.children.push_back(std::move(atom));
        return rep;
    }

private:
    // `first`, then the element after each '|' of a chain a|b|c; tried in
    // that order. Kept flat so that a long list of alternatives does not
    // nest the compiler's recursion.
    Node ParseAlternatives(Node first)
    {
        Node alt;
        alt.kind = Node::Alternative;
        alt.canBeEmpty = first.canBeEmpty;
        alt.children.push_back(std::move(first));
        while (*m_pos == '|')
        {
            ++m_pos;
            // Nothing after the bar: the empty alternative.
            Node next = IsCloser(*m_pos) ? Node{} : ParseElement();
            alt.canBeEmpty = alt.canBeEmpty || next.canBeEmpty;
            alt.children.push_back(std::move(next));
        }
        return alt;
    }

    // Groups and look-aheads nest the parser's recursion. A pattern typed
    // into a find box may nest absurdly deep; it is refused as exhausting
    // the compiler's resources instead of overflowing the stack.
    static constexpr int kMaxNesting = 500;

    struct NestingGuard
    {
        explicit NestingGuard(int& depth) : m_depth(depth)
        {
            if (++m_depth > kMaxNesting)
            {
                --m_depth;
                throw ParseError{RegExp::OutOfMemory};
            }
        }
        ~NestingGuard() { --m_depth; }
        NestingGuard(const NestingGuard&) = delete;
        NestingGuard& operator=(const NestingGuard&) = delete;
        int& m_depth;
    };

    Node ParseAtom()
    {
        const char ch = *m_pos++;
        const NestingGuard guard(m_depth);
        switch (ch)
        {
        case '.':
        {
            Node n;
            n.kind = Node::Any;
            n.canBeEmpty = false;
            return n;
        }
        case '[':
            return ParseClass();
        case '{':
        {
            const int number = m_groupsOpened++;
            m_groupEmpty.push_back(-1); // not known while the group is open
            Node group;
            group.kind = Node::Group;
            group.number = number;
            Node inner = ParseSequence();
            if (*m_pos != '}')
                throw ParseError{RegExp::MissingBrace};
            ++m_pos;
            group.canBeEmpty = inner.canBeEmpty;
            m_groupEmpty[static_cast<std::size_t>(number)] = inner.canBeEmpty ? 1 : 0;
            group.children.push_back(std::move(inner));
            return group;
        }
        case '(':
        {
            Node inner = ParseSequence();
            if (*m_pos != ')')
                throw ParseError{RegExp::MissingParenthesis};
            ++m_pos;
            return inner;
        }
        case '!':
        {
            if (IsCloser(*m_pos))
                return MakeChar('!');
            Node n;
            n.kind = Node::Not;
            n.canBeEmpty = true;
            n.children.push_back(ParseAtom());
            return n;
        }
        case '\\':
            return ParseEscape();
        case '$':
            if (m_outermost && *m_pos == '\0')
            {
                Node n;
                n.kind = Node::End;
                n.canBeEmpty = true;
                return n;
            }
            return MakeChar('$');
        default:
            // Includes a quantifier with no atom before it: an ordinary character.
            return MakeChar(static_cast<unsigned char>(ch));
        }
    }

    Node ParseEscape()
    {
        const char ch = *m_pos;
        if (ch == '\0')
            return MakeChar('\\');
        if (ch >= '0' && ch <= '9')
        {
            long long number = 0;
            while (*m_pos >= '0' && *m_pos <= '9')
            {
                if (number <= 1000000)
                    number = number * 10 + (*m_pos - '0');
                ++m_pos;
            }
            if (number >= m_groupsOpened)
                throw ParseError{RegExp::BadBackReference};
            Node n;
            n.kind = Node::BackRef;
            n.number = static_cast<int>(number);
            // A reference to a group that can match nothing can itself match
            // nothing; so can one to a group still open around it.
            n.canBeEmpty = m_groupEmpty[static_cast<std::size_t>(number)] != 0;
            return n;
        }
        ++m_pos;
        if (const char* expansion = Expansion(ch))
        {
            try
            {
                Parser sub(expansion, m_groupsOpened, m_groupEmpty, false);
                return sub.ParseElement();
            }
            catch (const ParseError&)
            {
                throw ParseError{RegExp::InternalError};
            }
        }
        return MakeChar(static_cast<unsigned char>(ch));
    }

    Node ParseClass()
    {
        Node n;
        n.kind = Node::Class;
        n.canBeEmpty = false;
        bool negate = false;
        if (*m_pos == '^')
        {
            negate = true;
            ++m_pos;
        }
        bool any = false;
        bool first = true;
        for (;;)
        {
            char ch = *m_pos;
            if (ch == '\0')
                throw ParseError{RegExp::MissingBracket};
            if (ch == ']')
            {
                ++m_pos;
                break;
            }
            ++m_pos;
            if (ch == '\\')
            {
                ch = *m_pos;
                if (ch == '\0')
                    throw ParseError{RegExp::MissingBracket};
                ++m_pos;
                if (ch == 't')
                    ch = '\t';
            }
            else if (ch == '-' && !first && (*m_pos == ']' || *m_pos == '\0'))
            {
                // A '-' may stand first, never last.
                throw ParseError{RegExp::MissingBracket};
            }
            unsigned char low = static_cast<unsigned char>(ch);
            unsigned char high = low;
            if (*m_pos == '-')
            {
                const char last = m_pos[1];
                if (last == ']' || last == '\0')
                    throw ParseError{RegExp::MissingBracket};
                high = static_cast<unsigned char>(last); // taken as written
                m_pos += 2;
                if (high < low)
                    throw ParseError{RegExp::InvalidRange};
            }
            for (unsigned c = low; c <= high; ++c)
                AddToMap(n.map, static_cast<unsigned char>(c));
            any = true;
            first = false;
        }
        if (!any)
            throw ParseError{RegExp::EmptyRange};
        if (negate)
        {
            for (auto& word : n.map)
                word = ~word;
        }
        // No class matches the end of the text.
        n.map[0] &= ~1u;
        return n;
    }

    const char* m_pos;
    int& m_groupsOpened;
    std::vector<int>& m_groupEmpty;
    bool m_outermost;
    int m_depth = 0;
};

class CodeGenerator
{
public:
    std::vector<RegExp::Instruction> program;
    int cells = 0;

    void Emit(const Node& n)
    {
        switch (n.kind)
        {
        case Node::Empty:
            break;
        case Node::Char:
            Add(OpChar, n.ch);
            break;
        case Node::Any:
            Add(OpAny, 0);
            break;
        case Node::Class:
            Add(OpClass, 0);
            for (int i = 0; i < 4; ++i)
                Add(n.map[static_cast<std::size_t>(2 * i)], n.map[static_cast<std::size_t>(2 * i + 1)]);
            break;
        case Node::Group:
            Add(OpGroupStart, static_cast<std::uint32_t>(n.number));
            Emit(n.children[0]);
            Add(OpGroupEnd, static_cast<std::uint32_t>(n.number));
            break;
        case Node::Sequence:
            for (const Node& child : n.children)
                Emit(child);
            break;
        case Node::Alternative:
        {
            // Each alternative but the last pushes a resume point into the
            // next one.
            std::vector<std::size_t> jumps;
            for (std::size_t i = 0; i + 1 < n.children.size(); ++i)
            {
                const std::size_t split = Add(OpSplit, 0);
                Emit(n.children[i]);
                jumps.push_back(Add(OpJump, 0));
                Patch(split, Here());
            }
            Emit(n.children.back());
            for (std::size_t jump : jumps)
                Patch(jump, Here());
            break;
        }
        case Node::Repeat:
            EmitRepeat(n);
            break;
        case Node::Not:
        {
            // Remember the stack height, push a resume point past the atom,
            // try the atom. If it matches, everything it pushed (and the
            // resume point) is unwound and the whole look-ahead fails; if it
            // fails, backtracking lands on the resume point.
            const std::uint32_t cell = static_cast<std::uint32_t>(cells++);
            Add(OpStackMark, cell);
            const std::size_t split = Add(OpSplit, 0);
            Emit(n.children[0]);
            Add(OpNotMatched, cell);
            Patch(split, Here());
            break;
        }
        case Node::BackRef:
            Add(OpBackRef, static_cast<std::uint32_t>(n.number));
            break;
        case Node::End:
            Add(OpEnd, 0);
            break;
        }
    }

private:
    std::size_t Add(std::uint32_t op, std::uint32_t arg)
    {
        program.push_back(RegExp::Instruction{op, arg});
        return program.size() - 1;
    }
    std::uint32_t Here() const { return static_cast<std::uint32_t>(program.size()); }
    void Patch(std::size_t at, std::uint32_t target) { program[at].arg = target; }

    // Loop bodies record their start position in a memory cell; an iteration
    // that consumed nothing leaves the loop instead of running again.
    void EmitBody(const Node& body, std::uint32_t cell, std::vector<std::size_t>& exits)
    {
        Add(OpMark, cell);
        Emit(body);
        Add(OpProgress, cell);
        exits.push_back(Add(OpJump, 0));
    }

    void EmitRepeat(const Node& n)
    {
        const Node& body = n.children[0];
        if (n.quantifier == '?')
        {
            const std::size_t split = Add(n.lazy ? OpSplitJump : OpSplit, 0);
            Emit(body);
            Patch(split, Here());
            return;
        }
        const std::uint32_t cell = static_cast<std::uint32_t>(cells++);
        std::vector<std::size_t> exits;
        if (n.quantifier == '*')
        {
            // L0: split (body first, or exit first when lazy); body; jump L0
            const std::uint32_t top = Here();
            const std::size_t split = Add(n.lazy ? OpSplitJump : OpSplit, 0);
            EmitBody(body, cell, exits);
            Add(OpJump, top);
            Patch(split, Here());
        }
        else
        {
            // L1: body; then loop again first (greedy) or leave first (lazy)
            const std::uint32_t top = Here();
            EmitBody(body, cell, exits);
            Add(n.lazy ? OpSplit : OpSplitJump, top);
        }
        for (std::size_t exit : exits)
            Patch(exit, Here());
    }
};
} // namespace

namespace
{
// The top level of a pattern is a sequence whose elements all take part in
// every match, in order; its plain characters are consumed as they stand.
struct RequiredText
{
    std::string text;
    std::size_t prefixLength = 0;
};

RequiredText FindRequired(const Node& body)
{
    RequiredText found;
    if (body.kind != Node::Sequence)
        return found;
    std::string run;
    bool atStart = true;
    for (const Node& child : body.children)
    {
        if (child.kind == Node::Char)
        {
            run += static_cast<char>(child.ch);
            if (atStart)
                found.prefixLength = run.size();
            if (run.size() > found.text.size())
                found.text = run;
            continue;
        }
        atStart = false;
        run.clear();
    }
    // The prefix is the start of the longest run only when that run is the
    // first one; otherwise it is not kept.
    if (found.prefixLength != 0 && found.text.size() != found.prefixLength)
        found.prefixLength = 0;
    return found;
}
} // namespace

int RegExp::Parse(const char* pattern, bool caseSensitive)
{
    m_program.clear();
    m_groups = 0;
    m_cells = 0;
    m_anchored = false;
    m_compiled = false;
    m_required.clear();
    m_prefixLength = 0;
    m_caseSensitive = caseSensitive;
    if (!pattern)
        return m_error = InvalidInput;
    try
    {
        std::string text(pattern);
        if (!caseSensitive)
        {
            for (char& ch : text)
                if (ch >= 'A' && ch <= 'Z')
                    ch = static_cast<char>(ch - 'A' + 'a');
        }
        const char* start = text.c_str();
        if (*start == '^')
        {
            m_anchored = true;
            ++start;
        }
        int groups = 0;
        std::vector<int> groupEmpty;
        Parser parser(start, groups, groupEmpty, true);
        // A closer that closes nothing ends the pattern; the rest is ignored.
        const Node body = parser.ParseSequence();
        CodeGenerator gen;
        gen.Emit(body);
        gen.program.push_back(Instruction{OpMatch, 0});
        m_program = std::move(gen.program);
        m_groups = groups;
        m_cells = gen.cells;
        ComputeStartBytes();
        RequiredText required = FindRequired(body);
        m_required = std::move(required.text);
        m_prefixLength = required.prefixLength;
        m_compiled = true;
        return m_error = NoError;
    }
    catch (const ParseError& e)
    {
        m_program.clear();
        return m_error = e.code;
    }
    catch (const std::bad_alloc&)
    {
        m_program.clear();
        return m_error = OutOfMemory;
    }
}

bool RegExp::Match(const char* text, RegExpMatchContext* context, const char** end) const
{
    if (end)
        *end = text;
    if (!text || !context || !m_compiled)
        return false;
    context->Reset(text, m_groups, m_cells);
    std::int64_t start = 0;
    const bool found =
        m_caseSensitive ? Search<false>(text, *context, start) : Search<true>(text, *context, start);
    if (end)
        *end = text + (found ? context->m_matchEnd : start);
    return found;
}

// What the matcher compares: the text's byte, lower-cased for a pattern that
// ignores case. Reading through this instead of a lower-cased copy keeps
// every offset an offset in the caller's text.
namespace
{
template <bool Fold>
unsigned char Compared(char ch)
{
    const auto byte = static_cast<unsigned char>(ch);
    if constexpr (Fold)
        return byte >= 'A' && byte <= 'Z' ? static_cast<unsigned char>(byte - 'A' + 'a') : byte;
    return byte;
}

// Whether `text` begins with `length` characters of `chars`, compared as the
// matcher compares them (a zero byte in the text never matches).
template <bool Fold>
bool StartsWith(const char* text, const char* chars, std::size_t length)
{
    for (std::size_t i = 0; i < length; ++i)
        if (text[i] == '\0' || Compared<Fold>(text[i]) != static_cast<unsigned char>(chars[i]))
            return false;
    return true;
}

template <bool Fold>
bool Contains(std::string_view text, const std::string& chars)
{
    if constexpr (!Fold)
        return text.find(chars) != std::string_view::npos;
    const auto first = static_cast<unsigned char>(chars[0]);
    for (std::size_t i = 0; i + chars.size() <= text.size(); ++i)
        if (Compared<Fold>(text[i]) == first && StartsWith<Fold>(text.data() + i, chars.data(), chars.size()))
            return true;
    return false;
}
} // namespace

// Tries an attempt at each start position in turn, from the first on, and
// stops at the first that matches. `start` is left at the last position
// tried, or at the end of the text when every position failed.
template <bool Fold>
bool RegExp::Search(const char* text, RegExpMatchContext& ctx, std::int64_t& start) const
{
    start = 0;
    // (A pattern that begins with them finds them as it skips, below.)
    if (!m_anchored && !m_required.empty() && m_prefixLength == 0)
    {
        // Without the characters every match contains, every attempt fails.
        // Along one attempt at most m_pushesBeforeConsuming entries are
        // pushed between two consumed characters, so when the bound is above
        // what the whole text could need, no attempt could have ended the
        // search at the bound either: the search fails as a full one would.
        const std::size_t length = std::strlen(text);
        const std::size_t most = ctx.m_maxStackSize / (m_pushesBeforeConsuming + 1);
        if (length < most && !Contains<Fold>(std::string_view(text, length), m_required))
        {
            start = static_cast<std::int64_t>(length);
            return false;
        }
    }
    // An attempt at a byte that cannot start a match consumes nothing and
    // fails; it is skipped unless the context's stack bound is so small that
    // the attempt could have reached it and ended the search. Where the
    // pattern begins with plain characters, an attempt where they do not
    // stand fails on its first instructions, before pushing anything.
    const bool skip = m_skipStarts && m_pushesBeforeConsuming < ctx.m_maxStackSize;
    const std::uint8_t* startBytes = m_startBytes.data();
    const char* prefix = m_required.data();
    const std::size_t prefixLength = m_prefixLength;
    for (;;)
    {
        if (skip)
        {
            const char* p = text + start;
            for (;; ++p)
            {
                while (*p != '\0' && !startBytes[static_cast<unsigned char>(*p)])
                    ++p;
                if (*p == '\0' || prefixLength < 2 || StartsWith<Fold>(p, prefix, prefixLength))
                    break;
            }
            if (*p == '\0' && p != text)
            {
                start = p - text;
                return false;
            }
            start = p - text;
        }
        if (Run<Fold>(text, start, ctx))
            return true;
        if (ctx.m_stackLimitReached || ctx.m_stepLimitReached || m_anchored || text[start] == '\0')
            return false;
        ++start;
        if (text[start] == '\0')
            return false;
    }
}


void RegExp::ComputeStartBytes()
{
    m_startBytes.fill(0);
    m_skipStarts = false;
    m_pushesBeforeConsuming = 0;
    for (const Instruction& ins : m_program)
        if (ins.op == OpSplit || ins.op == OpSplitJump || ins.op == OpGroupStart || ins.op == OpGroupEnd ||
            ins.op == OpMark || ins.op == OpStackMark)
            ++m_pushesBeforeConsuming;
    if (m_anchored)
        return;

    // Every instruction an attempt can reach before it consumes a character.
    // A back reference reached that way refers to a group that recorded
    // nothing yet or recorded an empty text, so it consumes nothing either;
    // the atom of a look-ahead is followed as well, since an attempt may
    // consume inside it. The end of the text and a matched look-ahead atom
    // end the path (a skipped position is never the end).
    ClassMap first{};
    bool matchesEmpty = false;
    std::vector<char> seen(m_program.size(), 0);
    std::vector<std::uint32_t> work{0};
    while (!work.empty())
    {
        const std::uint32_t pc = work.back();
        work.pop_back();
        if (pc >= m_program.size() || seen[pc])
            continue;
        seen[pc] = 1;
        const Instruction& ins = m_program[pc];
        switch (ins.op)
        {
        case OpChar:
            AddToMap(first, static_cast<unsigned char>(ins.arg));
            break;
        case OpAny:
            first.fill(~0u);
            break;
        case OpClass:
            for (std::size_t i = 0; i < 4; ++i)
            {
                first[2 * i] |= m_program[pc + 1 + i].op;
                first[2 * i + 1] |= m_program[pc + 1 + i].arg;
            }
            break;
        case OpSplit:
        case OpSplitJump:
            work.push_back(ins.arg);
            work.push_back(pc + 1);
            break;
        case OpJump:
            work.push_back(ins.arg);
            break;
        case OpProgress:
            work.push_back(m_program[pc + 1].arg);
            work.push_back(pc + 2);
            break;
        case OpGroupStart:
        case OpGroupEnd:
        case OpMark:
        case OpStackMark:
        case OpBackRef:
            work.push_back(pc + 1);
            break;
        case OpMatch:
            matchesEmpty = true;
            break;
        default:
            break;
        }
    }
    if (matchesEmpty)
        return;
    bool someByteNeverStarts = false;
    for (unsigned byte = 1; byte < 256; ++byte)
    {
        const char ch = static_cast<char>(byte);
        const bool starts = InMap(first, m_caseSensitive ? Compared<false>(ch) : Compared<true>(ch));
        m_startBytes[byte] = starts ? 1 : 0;
        someByteNeverStarts = someByteNeverStarts || !starts;
    }
    m_skipStarts = someByteNeverStarts;
}

template <bool Fold>
bool RegExp::Run(const char* text, std::int64_t start, RegExpMatchContext& ctx) const
{
    // Groups and cells need no clearing here: the search's Reset cleared
    // them, and every change an attempt makes is undone from the stack when
    // the attempt fails, the stack ending empty. Only an attempt stopped by
    // the stack bound leaves changes behind, and that ends the search.

    const Instruction* code = m_program.data();
    std::uint32_t pc = 0;
    std::int64_t pos = start;

    // Pops undo records until a resume point; false when none is left.
    auto backtrack = [&]() -> bool
    {
        while (!ctx.m_stack.empty())
        {
            const RegExpMatchContext::Entry e = ctx.m_stack.back();
            ctx.m_stack.pop_back();
            switch (e.kind)
            {
            case EntryResume:
                if (pos > ctx.m_furthest)
                    ctx.m_furthest = pos;
                if (++ctx.m_steps > RegExpMatchContext::kBaseSteps +
                                       RegExpMatchContext::kStepsPerCharacter *
                                           static_cast<std::uint64_t>(ctx.m_furthest))
                {
                    ctx.m_stepLimitReached = true;
                    return false;
                }
                pc = static_cast<std::uint32_t>(e.index);
                pos = e.value;
                return true;
            case EntryGroupStart:
                ctx.m_groupStart[static_cast<std::size_t>(e.index)] = e.value;
                break;
            case EntryGroupEnd:
                ctx.m_groupEnd[static_cast<std::size_t>(e.index)] = e.value;
                break;
            case EntryCell:
                ctx.m_cells[static_cast<std::size_t>(e.index)] = e.value;
                break;
            default:
                break;
            }
        }
        return false;
    };

    for (;;)
    {
        const Instruction ins = code[pc];
        bool ok = true;
        switch (ins.op)
        {
        case OpChar:
            ok = text[pos] != '\0' && Compared<Fold>(text[pos]) == ins.arg;
            if (ok)
            {
                ++pos;
                ++pc;
            }
            break;
        case OpAny:
            ok = text[pos] != '\0';
            if (ok)
            {
                ++pos;
                ++pc;
            }
            break;
        case OpClass:
        {
            // The map's 32-bit words are the operands of the next four
            // instructions, two each.
            const unsigned char ch = Compared<Fold>(text[pos]);
            const Instruction& word = code[pc + 1 + (ch >> 6)];
            const std::uint32_t bits = (ch & 32) ? word.arg : word.op;
            ok = (bits >> (ch & 31)) & 1u;
            if (ok)
            {
                ++pos;
                pc += 5;
            }
            break;
        }
        case OpSplit:
            if (!ctx.Push(EntryResume, static_cast<std::int32_t>(ins.arg), pos))
                return false;
            ++pc;
            break;
        case OpSplitJump:
            if (!ctx.Push(EntryResume, static_cast<std::int32_t>(pc + 1), pos))
                return false;
            pc = ins.arg;
            break;
        case OpJump:
            pc = ins.arg;
            break;
        case OpGroupStart:
        {
            auto& slot = ctx.m_groupStart[ins.arg];
            if (!ctx.Push(EntryGroupStart, static_cast<std::int32_t>(ins.arg), slot))
                return false;
            slot = pos;
            ++pc;
            break;
        }
        case OpGroupEnd:
        {
            auto& slot = ctx.m_groupEnd[ins.arg];
            if (!ctx.Push(EntryGroupEnd, static_cast<std::int32_t>(ins.arg), slot))
                return false;
            slot = pos;
            ++pc;
            break;
        }
        case OpMark:
        case OpStackMark:
        {
            auto& cell = ctx.m_cells[ins.arg];
            if (!ctx.Push(EntryCell, static_cast<std::int32_t>(ins.arg), cell))
                return false;
            cell = ins.op == OpMark ? pos : static_cast<std::int64_t>(ctx.m_stack.size());
            ++pc;
            break;
        }
        case OpProgress:
            // Nothing consumed in this iteration: leave the loop.
            if (ctx.m_cells[ins.arg] == pos)
                pc = code[pc + 1].arg;
            else
                pc += 2; // over the exit jump
            break;
        case OpNotMatched:
        {
            const auto height = static_cast<std::size_t>(ctx.m_cells[ins.arg]);
            while (ctx.m_stack.size() > height)
            {
                const RegExpMatchContext::Entry e = ctx.m_stack.back();
                ctx.m_stack.pop_back();
                if (e.kind == EntryGroupStart)
                    ctx.m_groupStart[static_cast<std::size_t>(e.index)] = e.value;
                else if (e.kind == EntryGroupEnd)
                    ctx.m_groupEnd[static_cast<std::size_t>(e.index)] = e.value;
                else if (e.kind == EntryCell)
                    ctx.m_cells[static_cast<std::size_t>(e.index)] = e.value;
            }
            ok = false;
            break;
        }
        case OpBackRef:
        {
            const std::int64_t gs = ctx.m_groupStart[ins.arg];
            const std::int64_t ge = ctx.m_groupEnd[ins.arg];
            if (gs < 0 || ge < gs)
            {
                ok = false;
                break;
            }
            // Compared as read, so the comparison ignores case when the
            // pattern does.
            const std::int64_t length = ge - gs;
            for (std::int64_t i = 0; i < length && ok; ++i)
                ok = text[pos + i] != '\0' && Compared<Fold>(text[pos + i]) == Compared<Fold>(text[gs + i]);
            if (ok)
            {
                pos += length;
                ++pc;
            }
            break;
        }
        case OpEnd:
            ok = text[pos] == '\0';
            if (ok)
                ++pc;
            break;
        case OpMatch:
            ctx.m_matchStart = start;
            ctx.m_matchEnd = pos;
            return true;
        default:
            ok = false;
            break;
        }
        if (!ok && !backtrack())
            return false;
    }
}

const char* GetRegExpErrorText(int code)
{
    switch (code)
    {
    case 1:
        return "RegExp Parse Error: Out of memory";
    case 2:
        return "RegExp Parse Error: A closing brace was expected";
    case 3:
        return "RegExp Parse Error: A closing parenthesis was expected";
    case 4:
        return "RegExp Parse Error: A closing bracket was expected";
    case 5:
        return "RegExp Parse Error: An unexpected fatal error occurred";
    case 6:
        return "RegExp Parse Error: A range expression was empty";
    case 7:
        return "RegExp Parse Error: A back reference was made to a group that did not exist";
    case 8:
        return "RegExp Parse Error: An invalid range was specified";
    case 9:
        return "RegExp Parse Error: A repeat operator (* or +) was applied to an expression that could be "
               "empty";
    case 10:
        return "RegExp Parse Error: The input string was invalid";
    default:
        return "RegExp Parse Error: Unknown Error!";
    }
}

void EscapeRegExpText(CString& text)
{
    static constexpr const char* kSpecial = "\\.[](){}^-?+*$!|";
    CString escaped;
    for (int i = 0; i < text.GetLength(); ++i)
    {
        const char ch = text.GetAt(i);
        if (ch != '\0' && std::strchr(kSpecial, ch))
            escaped += '\\';
        escaped += ch;
    }
    text = escaped;
}

const char* GetRegExpHelpText()
{
    return "Metacharacter Meaning\n"
           ".   - Matches any single character\n"
           "[ ] - Matches any character inside the brackets\n"
           "^   - Negates the character class, or matches the start of a line\n"
           "-   - Range of characters inside brackets\n"
           "?   - Preceding expression is optional (0 or more)\n"
           "+   - Preceding expression matches one or more times\n"
           "*   - Preceding expression matches zero or more times\n"
           "??  - Non-greedy versions of ?, +, and *\n"
           "+?\n"
           "*?\n"
           "{ } - Match group\n"
           "( ) - Grouping operator\n"
           "\\   - Escape character\n"
           "\\n  - Match nth match group (zero relative)\n"
           "$   - Matches the end of line\n"
           "|   - Separates two expressions, exactly one of which matches\n"
           "!   - The expression following ! does not match\n"
           "\n"
           "Abbreviations\n"
           "\\a  - Any alphanumeric character: ([a-zA-Z0-9])\n"
           "\\b  - White space (blank): ([ \\t])\n"
           "\\c  - Any alphabetic character: ([a-zA-Z])\n"
           "\\d  - Any decimal digit: ([0-9])\n"
           "\\h  - Any hexadecimal digit: ([0-9a-fA-F])\n"
           "\\q  - A quoted string: (\\\"[^\\\"]*\\\")|(\\'[^\\']*\\')\n"
           "\\w  - A simple word: ([a-zA-Z]+)\n"
           "\\z  - An integer: ([0-9]+)\n";
}
