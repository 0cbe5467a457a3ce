#include "log/LogTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace zyn::test
{
namespace
{
class LogListenersTest : public LogTest
{
};

TEST_F(LogListenersTest, ChannelListenersComeBeforeTheAllChannelListeners)
{
    const std::string name = ChannelName();
    const std::string other = ChannelName("-other");
    std::vector<std::string> order;
    RecordingListener all1("all1 "), all2("all2 "), own1("own1 "), own2("own2 "), elsewhere("else ");
    for (auto* l : {&all1, &all2, &own1, &own2, &elsewhere})
        l->sharedLog = &order;
    // Registered in a mixed order: the "" ones first.
    ASSERT_TRUE(RegisterLogListener("", &all1));
    ASSERT_TRUE(RegisterLogListener(name, &own1));
    ASSERT_TRUE(RegisterLogListener("", &all2));
    ASSERT_TRUE(RegisterLogListener(other, &elsewhere));
    ASSERT_TRUE(RegisterLogListener(name, &own2));

    WriteChars(GetLogChannel(name), "\n");
    const std::vector<std::string> expected = {
        "own1 line " + name + ":\n", "own2 line " + name + ":\n", "all1 line " + name + ":\n",
        "all2 line " + name + ":\n", "own1 text " + name,         "own2 text " + name,
        "all1 text " + name,         "all2 text " + name,
    };
    EXPECT_EQ(order, expected);

    // Broadcasts reach every entry once, in category order.
    order.clear();
    FlushLogListeners();
    const std::vector<std::string> byCategory =
        name < other
            ? std::vector<std::string>{"all1 flush", "all2 flush", "own1 flush", "own2 flush", "else flush"}
            : std::vector<std::string>{"all1 flush", "all2 flush", "else flush", "own1 flush", "own2 flush"};
    EXPECT_EQ(order, byCategory);

    for (auto* l : {&all1, &all2})
        EXPECT_TRUE(UnregisterLogListener("", l));
    EXPECT_TRUE(UnregisterLogListener(name, &own1));
    EXPECT_TRUE(UnregisterLogListener(name, &own2));
    EXPECT_TRUE(UnregisterLogListener(other, &elsewhere));
}

TEST_F(LogListenersTest, DuplicatesAreRefusedAndAbsentPairsReportFalse)
{
    RecordingListener listener;
    EXPECT_FALSE(UnregisterLogListener("x", &listener));
    EXPECT_TRUE(RegisterLogListener("x", &listener));
    EXPECT_FALSE(RegisterLogListener("x", &listener));
    EXPECT_TRUE(RegisterLogListener("y", &listener)); // another category is another pair
    NotifyLogSettingsChanged();
    EXPECT_EQ(listener.Count("settings"), 2);
    EXPECT_FALSE(UnregisterLogListener("z", &listener));
    EXPECT_TRUE(UnregisterLogListener("x", &listener));
    EXPECT_FALSE(UnregisterLogListener("x", &listener));
    EXPECT_TRUE(UnregisterLogListener("y", &listener));
    FlushLogListeners(); // nothing registered: nothing happens
    EXPECT_EQ(listener.Count("flush"), 0);
}

TEST_F(LogListenersTest, ListenersMayComeAndGoDuringAFlush)
{
    // What the output pane does: its flush builds a channel iterator (which
    // registers), reads, and drops it again; it may also drop other
    // listeners, itself included.
    LogChannel& channel = Channel();
    WriteChars(channel, "text\n");
    RecordingListener first, victim, last;
    std::unique_ptr<RecordingListener> late;
    std::string seen;
    first.onFlush = [&]
    {
        LogIterator it(channel); // registers and unregisters inside the walk
        LogToken token;
        while (it.Next(token))
            if (token.kind == LogToken::Text)
                seen.append(token.first, token.last + 1);
        UnregisterLogListener("", &victim); // the next entry of the walk
        UnregisterLogListener("", &first);  // the entry being called
        if (!late)
        {
            late = std::make_unique<RecordingListener>();
            RegisterLogListener("", late.get());
        }
    };
    RegisterLogListener("", &first);
    RegisterLogListener("", &victim);
    RegisterLogListener("", &last);
    FlushLogListeners();
    EXPECT_EQ(seen, "text");
    EXPECT_EQ(victim.Count("flush"), 0);
    EXPECT_EQ(last.Count("flush"), 1);
    // Removed ones are really gone, the added one stays.
    EXPECT_FALSE(UnregisterLogListener("", &victim));
    FlushLogListeners();
    EXPECT_EQ(first.Count("flush"), 1);
    EXPECT_EQ(last.Count("flush"), 2);
    EXPECT_GE(late->Count("flush"), 1);
    EXPECT_TRUE(UnregisterLogListener("", &last));
    EXPECT_TRUE(UnregisterLogListener("", late.get()));
}

TEST_F(LogListenersTest, AListenerMayDestroyTheNextListenerOfTheWalk)
{
    // The pane drops its channel iterator when the channel is cleared; the
    // iterator, registered right after it, must not be called afterwards.
    LogChannel& channel = Channel();
    std::unique_ptr<LogIterator> iterator;
    struct Dropper : ILogNotify
    {
        std::unique_ptr<LogIterator>* target = nullptr;
        int calls = 0;
        void OnCleared(LogChannel&) override
        {
            ++calls;
            target->reset();
        }
    } dropper;
    dropper.target = &iterator;
    RegisterLogListener(channel.GetName(), &dropper);
    iterator = std::make_unique<LogIterator>(channel);
    WriteChars(channel, "x");
    channel.Clear();
    EXPECT_EQ(dropper.calls, 1);
    EXPECT_EQ(iterator, nullptr);
    EXPECT_TRUE(UnregisterLogListener(channel.GetName(), &dropper));
}

// The same during a channel's own reports, which go through the channel's
// list of its listeners: an entry removed is not called again, one added
// takes part in every report that starts after it came, and a listener may
// write to the channel again.
TEST_F(LogListenersTest, ChannelListenersMayComeAndGoDuringAWrite)
{
    LogChannel& channel = Channel();
    std::vector<std::string> order;
    RecordingListener first("first "), victim("victim "), all("all ");
    std::unique_ptr<RecordingListener> late;
    for (auto* l : {&first, &victim, &all})
        l->sharedLog = &order;
    struct Echo : ILogNotify
    {
        std::function<void()> onLine;
        void OnLine(const std::string&, const std::string& line) override
        {
            if (line == "go\n")
                onLine();
        }
    } echo;
    echo.onLine = [&]
    {
        UnregisterLogListener(channel.GetName(), &victim);
        late = std::make_unique<RecordingListener>("late ");
        late->sharedLog = &order;
        RegisterLogListener(channel.GetName(), late.get());
        channel.PutText("again\n", 6);
    };
    RegisterLogListener(channel.GetName(), &first);
    RegisterLogListener(channel.GetName(), &echo);
    RegisterLogListener(channel.GetName(), &victim);
    RegisterLogListener("", &all);
    channel.PutText("go\nend", 6);
    const std::string name = channel.GetName();
    // "again" is written (and reported in full) while "go" is being reported:
    // the victim is gone at once, the late listener takes part in every
    // report that starts after it came, and "go" then reaches the rest.
    const std::vector<std::string> expected = {
        "first line " + name + ":go\n",
        "first line " + name + ":again\n",
        "late line " + name + ":again\n",
        "all line " + name + ":again\n",
        "first text " + name,
        "late text " + name,
        "all text " + name,
        "all line " + name + ":go\n",
        "first text " + name,
        "late text " + name,
        "all text " + name,
        "first text " + name,
        "late text " + name,
        "all text " + name,
    };
    EXPECT_EQ(order, expected);
    EXPECT_TRUE(victim.events.empty());
    UnregisterLogListener(channel.GetName(), &first);
    UnregisterLogListener(channel.GetName(), &echo);
    UnregisterLogListener(channel.GetName(), late.get());
    UnregisterLogListener("", &all);
}

// A listener that does not take text-added or line reports is not asked for
// them again once its empty base version has run; one that overrides them
// keeps getting every report.
TEST_F(LogListenersTest, ListenersThatTakeNoReportsAreSkipped)
{
    LogChannel& channel = Channel();
    struct Idle : ILogNotify
    {
    } idle;
    RecordingListener recorder;
    RegisterLogListener(channel.GetName(), &idle);
    RegisterLogListener("", &recorder);
    EXPECT_TRUE(idle.TakesTextAdded());
    EXPECT_TRUE(idle.TakesLines());
    WriteChars(channel, "ab\n");
    EXPECT_FALSE(idle.TakesTextAdded());
    EXPECT_FALSE(idle.TakesLines());
    EXPECT_TRUE(recorder.TakesTextAdded());
    EXPECT_TRUE(recorder.TakesLines());
    WriteChars(channel, "cd\n");
    EXPECT_EQ(recorder.Count("text"), 6);
    EXPECT_EQ(recorder.Count("line"), 2);
    UnregisterLogListener(channel.GetName(), &idle);
    UnregisterLogListener("", &recorder);
}

// A listener registered by a base class's constructor is only that base
// while the rest of it is built: reports it gets then reach the empty
// versions. That must not silence the complete listener's overrides.
TEST_F(LogListenersTest, ReportsDuringConstructionDoNotSilenceTheCompleteListener)
{
    LogChannel& channel = Channel();
    struct Registering : ILogNotify
    {
        explicit Registering(LogChannel& channel) : channel(channel)
        {
            RegisterLogListener(channel.GetName(), this);
            WriteChars(channel, "built\n"); // reaches the empty versions
        }
        ~Registering() override { UnregisterLogListener(channel.GetName(), this); }
        LogChannel& channel;
    };
    struct Complete : Registering
    {
        explicit Complete(LogChannel& channel) : Registering(channel) {}
        void OnLine(const std::string&, const std::string& line) override { lines.push_back(line); }
        void OnTextAdded(LogChannel&) override { ++textAdded; }
        std::vector<std::string> lines;
        int textAdded = 0;
    } listener(channel);
    WriteChars(channel, "x\n");
    EXPECT_EQ(listener.lines, std::vector<std::string>{"x\n"});
    EXPECT_EQ(listener.textAdded, 2);
}

TEST_F(LogListenersTest, ChangesBetweenDispatchesAreSeen)
{
    LogChannel& a = Channel("-a");
    LogChannel& b = Channel("-b");
    RecordingListener listener;
    a.PutChar('x'); // nobody listens yet
    ASSERT_TRUE(RegisterLogListener(a.GetName(), &listener));
    a.PutChar('x');
    b.PutChar('x');
    a.PutChar('x');
    ASSERT_TRUE(UnregisterLogListener(a.GetName(), &listener));
    a.PutChar('x');
    EXPECT_EQ(listener.events, (std::vector<std::string>{"text " + a.GetName(), "text " + a.GetName()}));
}

} // namespace
} // namespace zyn::test
