#include "layout/fields/FieldProducer.h"
#include "layout/fields/FieldList.h"
#include "layout/fields/FieldProducerGroup.h"

#include "layout/RecordingConsumer.h"
#include "support/TempProfile.h"
#include "values/ValueTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
using testing::ElementsAre;
using testing::IsEmpty;
using zyn::test::Describe;
using zyn::test::RecordingConsumer;

std::vector<std::string> Names(const FieldSet& fields)
{
    std::vector<std::string> names;
    for (const Field* field : fields)
        names.push_back(field->GetName().str());
    std::sort(names.begin(), names.end());
    return names;
}

// The wiring of the projector-control document: a window producer A and a
// command producer B in one group, with one recording consumer on each.
class ProducerPair : public testing::Test
{
protected:
    ProducerPair()
    {
        f1 = list.GetOrCreate("f1");
        f2 = list.GetOrCreate("f2");
        f3 = list.GetOrCreate("f3");
        group.Add(&a);
        group.Add(&b);
        b.SetNotifyOwn(false);
        a.AddConsumer(&windows, f1);
        b.AddConsumer(&commands, f1);
    }

    FieldList list;
    Field* f1 = nullptr;
    Field* f2 = nullptr;
    Field* f3 = nullptr;
    FieldProducer a{FieldProducer::kImmediate};
    FieldProducer b{FieldProducer::kImmediate};
    FieldProducerGroup group;
    RecordingConsumer windows;  // subscribed at a
    RecordingConsumer commands; // subscribed at b
};

TEST(FieldProducerGroups, WhoHearsAChange)
{
    struct Case
    {
        const char* what;
        bool grouped;
        bool aNotifyOwn;
        bool bNotifyOwn;
        int ownCalls;
        int otherCalls;
    };
    const std::vector<Case> cases = {
        {"no group: nobody, not even its own", false, true, true, 0, 0},
        {"group, notify-own set: both", true, true, true, 1, 1},
        {"group, sender's notify-own cleared: only the other", true, false, true, 0, 1},
        {"group, the other's flag does not matter", true, true, false, 1, 1},
    };
    for (const auto& c : cases)
    {
        FieldList list;
        Field* field = list.GetOrCreate("x");
        FieldProducer a(FieldProducer::kImmediate);
        FieldProducer b(FieldProducer::kImmediate);
        EXPECT_TRUE(a.GetNotifyOwn()) << "a new producer notifies its own";
        a.SetNotifyOwn(c.aNotifyOwn);
        b.SetNotifyOwn(c.bNotifyOwn);
        FieldProducerGroup group;
        if (c.grouped)
        {
            group.Add(&a);
            group.Add(&b);
        }
        RecordingConsumer own;
        RecordingConsumer other;
        a.AddConsumer(&own, field);
        b.AddConsumer(&other, field);

        EXPECT_TRUE(a.SetFieldAndNotify(field, Value(1), false)) << c.what;
        EXPECT_EQ(own.Calls().size(), static_cast<std::size_t>(c.ownCalls)) << c.what;
        EXPECT_EQ(other.Calls().size(), static_cast<std::size_t>(c.otherCalls)) << c.what;
        // Each consumer hears through the producer it subscribed at.
        for (const auto& call : own.Calls())
            EXPECT_EQ(call.producer, &a) << c.what;
        for (const auto& call : other.Calls())
        {
            EXPECT_EQ(call.producer, &b) << c.what;
            EXPECT_EQ(call.Text(), "changed: x") << c.what;
        }
        EXPECT_THAT(a.GetChangedFields(), IsEmpty()) << c.what;
    }
}

TEST(FieldProducerGroups, EitherSideLinksBoth)
{
    FieldProducer a(FieldProducer::kImmediate);
    FieldProducer b(FieldProducer::kImmediate);
    FieldProducerGroup group;
    EXPECT_TRUE(group.Add(&a));
    EXPECT_FALSE(a.AddGroup(&group));
    EXPECT_FALSE(group.Add(&a));
    EXPECT_TRUE(b.AddGroup(&group));
    EXPECT_TRUE(group.Contains(&b));
    EXPECT_FALSE(group.Add(&b));
}

TEST_F(ProducerPair, DeferredModeNotifiesOwnConsumersPerFieldAndOthersOnSend)
{
    a.SetMode(FieldProducer::kDeferred);
    a.AddConsumer(&windows, f2);
    b.AddConsumer(&commands, f2);

    EXPECT_TRUE(a.SetFieldAndNotify(f1, Value(1), false));
    EXPECT_TRUE(a.SetFieldAndNotify(f2, Value(2), false));
    EXPECT_THAT(windows.Texts(), ElementsAre("changed: f1", "changed: f2"));
    EXPECT_THAT(commands.Texts(), IsEmpty());
    EXPECT_THAT(Names(a.GetChangedFields()), ElementsAre("f1", "f2"));

    windows.Clear();
    a.SendChangedFields();
    EXPECT_THAT(commands.Texts(), ElementsAre("changed: f1 f2"));
    EXPECT_THAT(windows.Texts(), ElementsAre("changed: f1 f2"));
    EXPECT_THAT(a.GetChangedFields(), IsEmpty());

    // Nothing recorded: nobody is called.
    windows.Clear();
    commands.Clear();
    a.SendChangedFields();
    EXPECT_THAT(windows.Texts(), IsEmpty());
    EXPECT_THAT(commands.Texts(), IsEmpty());

    // Without notify-own the producer's own consumers wait for the send too.
    a.SetNotifyOwn(false);
    a.SetFieldAndNotify(f1, Value(3), false);
    EXPECT_THAT(windows.Texts(), IsEmpty());
    a.SendChangedFields();
    EXPECT_THAT(windows.Texts(), IsEmpty());
    EXPECT_THAT(commands.Texts(), ElementsAre("changed: f1"));
}

TEST_F(ProducerPair, ChangesRecordedWhileDeferredGoWithTheNextImmediateChange)
{
    a.SetMode(FieldProducer::kDeferred);
    a.SetFieldAndNotify(f1, Value(1), false);
    a.SetMode(FieldProducer::kImmediate);
    commands.Clear();
    a.SetFieldAndNotify(f2, Value(2), false);
    EXPECT_THAT(commands.Texts(), ElementsAre("changed: f1 f2"));
    EXPECT_THAT(a.GetChangedFields(), IsEmpty());
}

TEST_F(ProducerPair, UnchangedValueSendsNothingUnlessForced)
{
    a.SetMode(FieldProducer::kDeferred);
    a.SetFieldAndNotify(f1, Value(5), false);
    a.SendChangedFields();
    a.SetFieldAndNotify(f2, Value(1), false);
    windows.Clear();
    commands.Clear();

    EXPECT_FALSE(a.SetFieldAndNotify(f1, Value(5), false));
    EXPECT_FALSE(a.SetFieldAndNotify(f1, Value("5"), false)) << "equal in the new value's kind";
    EXPECT_THAT(Names(a.GetChangedFields()), ElementsAre("f2"));
    EXPECT_THAT(windows.Texts(), IsEmpty());

    EXPECT_TRUE(a.SetFieldAndNotify(f1, Value(5), true));
    EXPECT_THAT(Names(a.GetChangedFields()), ElementsAre("f1", "f2"));
    EXPECT_THAT(windows.Texts(), ElementsAre("changed: f1"));

    a.SetMode(FieldProducer::kImmediate);
    commands.Clear();
    EXPECT_TRUE(a.SetFieldAndNotify(f3, Value(0u), true)) << "a forced first value";
    EXPECT_THAT(commands.Texts(), ElementsAre("changed: f1 f2 f3"));
}

TEST_F(ProducerPair, OneCallPerConsumerWithTheWholeSet)
{
    b.AddConsumer(&commands, f2);
    b.AddConsumer(&commands, f3);
    RecordingConsumer onlyF3;
    RecordingConsumer unrelated;
    b.AddConsumer(&onlyF3, f3);
    Field* other = list.GetOrCreate("other");
    b.AddConsumer(&unrelated, other);

    a.SetMode(FieldProducer::kDeferred);
    a.SetFieldAndNotify(f1, Value(1), false);
    a.SetFieldAndNotify(f2, Value(2), false);
    a.SetFieldAndNotify(f3, Value(3), false);
    a.SendChangedFields();
    EXPECT_THAT(commands.Texts(), ElementsAre("changed: f1 f2 f3"));
    EXPECT_THAT(onlyF3.Texts(), ElementsAre("changed: f1 f2 f3")) << "the set is not narrowed";
    EXPECT_THAT(unrelated.Texts(), IsEmpty());
}

TEST_F(ProducerPair, SubscribingTwiceStillCallsOnce)
{
    EXPECT_FALSE(b.AddConsumer(&commands, f1));
    EXPECT_TRUE(b.AddConsumer(&commands, f2));
    EXPECT_FALSE(b.AddConsumer(&commands, f2));
    a.SetFieldAndNotify(f1, Value(1), false);
    EXPECT_THAT(commands.Texts(), ElementsAre("changed: f1"));
}

TEST_F(ProducerPair, RequestRefreshNeverReachesTheSender)
{
    a.AddConsumer(&windows, f2);
    RecordingConsumer secondWindow;
    a.AddConsumer(&secondWindow, f2);
    a.RequestRefresh(&windows);
    EXPECT_THAT(commands.Texts(), ElementsAre("refresh: f1 f2"));
    EXPECT_THAT(windows.Texts(), IsEmpty());
    EXPECT_THAT(secondWindow.Texts(), IsEmpty());

    // A consumer without subscriptions asks for nothing.
    commands.Clear();
    RecordingConsumer idle;
    a.RequestRefresh(&idle);
    EXPECT_THAT(commands.Texts(), IsEmpty());
}

TEST_F(ProducerPair, SendAllFieldsSendsTheConsumersFieldsAndLeavesTheRecord)
{
    a.AddConsumer(&windows, f2);
    a.SetMode(FieldProducer::kDeferred);
    a.SetFieldAndNotify(f3, Value(3), false);
    windows.Clear();

    a.SendAllFields(&windows);
    EXPECT_THAT(commands.Texts(), ElementsAre("changed: f1 f2"));
    EXPECT_THAT(windows.Texts(), ElementsAre("changed: f1 f2"));
    EXPECT_THAT(Names(a.GetChangedFields()), ElementsAre("f3"));
}

TEST_F(ProducerPair, GetFieldValueRefreshesOnlyAFieldWithoutValue)
{
    // The command side answers a refresh by storing a "device" value through
    // its own producer, which reaches the windows but not itself.
    commands.onRefresh = [&](FieldProducer* producer, const FieldSet& fields)
    {
        for (Field* field : fields)
            producer->SetFieldAndNotify(field, Value(42), false);
    };
    EXPECT_EQ(Describe(a.GetFieldValue(f1)), Describe(Value(42)));
    EXPECT_THAT(commands.Texts(), ElementsAre("refresh: f1"));
    EXPECT_THAT(windows.Texts(), ElementsAre("changed: f1"));

    windows.Clear();
    commands.Clear();
    EXPECT_EQ(Describe(a.GetFieldValue(f1)), Describe(Value(42)));
    EXPECT_THAT(commands.Texts(), IsEmpty());
    EXPECT_THAT(windows.Texts(), IsEmpty());

    // Nobody supplies f2: the initial value comes back.
    b.AddConsumer(&commands, f2);
    commands.onRefresh = nullptr;
    EXPECT_EQ(Describe(a.GetFieldValue(f2)), Describe(Value()));
    EXPECT_THAT(commands.Texts(), ElementsAre("refresh: f2"));
    EXPECT_FALSE(f2->HasValue());
}

TEST_F(ProducerPair, AThrowingConsumerLeavesTheChangesRecorded)
{
    a.SetMode(FieldProducer::kDeferred);
    commands.onChanged = [](FieldProducer*, const FieldSet&) { throw std::runtime_error("device gone"); };
    a.SetFieldAndNotify(f1, Value(1), false);
    a.SetFieldAndNotify(f2, Value(2), false);
    EXPECT_THROW(a.SendChangedFields(), std::runtime_error);
    EXPECT_THAT(Names(a.GetChangedFields()), ElementsAre("f1", "f2"));

    commands.onChanged = nullptr;
    commands.Clear();
    a.SendChangedFields();
    EXPECT_THAT(commands.Texts(), ElementsAre("changed: f1 f2"));
    EXPECT_THAT(a.GetChangedFields(), IsEmpty());

    // Immediate: the value is set, the exception reaches the caller, the
    // change stays recorded for the next send.
    a.SetMode(FieldProducer::kImmediate);
    commands.onChanged = [](FieldProducer*, const FieldSet&) { throw CString("write failed"); };
    EXPECT_THROW(a.SetFieldAndNotify(f1, Value(9), false), CString);
    EXPECT_EQ(Describe(f1->GetValue()), Describe(Value(9)));
    EXPECT_THAT(Names(a.GetChangedFields()), ElementsAre("f1"));
}

TEST_F(ProducerPair, AConsumerSettingFieldsInsideANotification)
{
    // A slider moving its locked neighbour: the window sets f2 while it is
    // told about f1. The nested notification runs to its end, then the outer
    // one carries on with its set intact.
    a.AddConsumer(&windows, f2);
    b.AddConsumer(&commands, f2);
    std::vector<std::string> seenBefore;
    std::vector<std::string> seenAfter;
    windows.onChanged = [&](FieldProducer* producer, const FieldSet& fields)
    {
        if (!fields.contains(f1))
            return;
        seenBefore = Names(fields);
        producer->SetFieldAndNotify(f2, Value(20), false);
        seenAfter = Names(fields);
    };
    a.SetFieldAndNotify(f1, Value(10), false);
    EXPECT_THAT(seenBefore, ElementsAre("f1"));
    EXPECT_EQ(seenAfter, seenBefore);
    // Whichever consumer the group reaches first, both hear of both fields.
    EXPECT_THAT(commands.Texts(), testing::UnorderedElementsAre("changed: f1", "changed: f2"));
    EXPECT_THAT(windows.Texts(), testing::UnorderedElementsAre("changed: f1", "changed: f2"));
    EXPECT_THAT(a.GetChangedFields(), IsEmpty());
}

TEST_F(ProducerPair, ChangesMadeDuringADeferredSendStayRecorded)
{
    a.SetMode(FieldProducer::kDeferred);
    commands.onChanged = [&](FieldProducer*, const FieldSet& fields)
    {
        if (fields.contains(f1))
            a.SetFieldAndNotify(f3, Value(3), false);
    };
    a.SetFieldAndNotify(f1, Value(1), false);
    a.SendChangedFields();
    EXPECT_THAT(Names(a.GetChangedFields()), ElementsAre("f3"));
}

// A field keeps its value from before the first change waiting to be sent,
// for the consumers of the send (the executor puts it back when the write
// fails); after the send, or once the waiting changes are dropped, none.
TEST_F(ProducerPair, TheValueBeforeTheChangesWaitingIsKeptUntilTheirSend)
{
    const auto before = [](const Field* field)
    { return field->GetValueBeforeChange() ? Describe(*field->GetValueBeforeChange()) : std::string("none"); };
    a.SetMode(FieldProducer::kDeferred);
    a.SetFieldAndNotify(f1, Value(1), false);
    EXPECT_EQ(before(f1), "none") << "no value to go back to";
    a.SendChangedFields();

    a.SetFieldAndNotify(f1, Value(2), false);
    a.SetFieldAndNotify(f1, Value(3), false);
    EXPECT_EQ(before(f1), Describe(Value(1))) << "from before the first change";
    std::string seen;
    commands.onChanged = [&](FieldProducer*, const FieldSet&) { seen = before(f1); };
    a.SendChangedFields();
    EXPECT_EQ(seen, Describe(Value(1))) << "during the send";
    EXPECT_EQ(before(f1), "none") << "after it";

    a.SetFieldAndNotify(f1, Value(4), false);
    a.ClearChangedFields();
    EXPECT_EQ(before(f1), "none") << "dropped with the changes";
    a.SetFieldAndNotify(f1, Value(4), true);
    EXPECT_EQ(before(f1), "none") << "a forced send of an equal value changes nothing";
}

TEST_F(ProducerPair, AnUnsubscribedConsumerIsNeverCalledAgain)
{
    b.RemoveConsumer(&commands);
    a.SetFieldAndNotify(f1, Value(1), false);
    a.SendAllFields(&windows);
    a.RequestRefresh(&windows);
    a.GetFieldValue(list.GetOrCreate("fresh"));
    EXPECT_THAT(commands.Texts(), IsEmpty());
    EXPECT_THAT(windows.Texts(), ElementsAre("changed: f1", "changed: f1"));
    b.SendAllFields(&commands);
    EXPECT_THAT(windows.Texts(), ElementsAre("changed: f1", "changed: f1")) << "it has no fields left";
}

TEST_F(ProducerPair, AConsumerDestroyedDuringANotificationIsNotCalled)
{
    // Two windows that each close the other when told of a change. Which one
    // goes first is not defined; the other must not be called afterwards
    // (under AddressSanitizer a call would be a use after free).
    std::unique_ptr<RecordingConsumer> x = std::make_unique<RecordingConsumer>();
    std::unique_ptr<RecordingConsumer> y = std::make_unique<RecordingConsumer>();
    int calls = 0;
    auto closeOther = [&](std::unique_ptr<RecordingConsumer>& other)
    {
        return [&](FieldProducer* producer, const FieldSet&)
        {
            ++calls;
            if (other)
            {
                producer->RemoveConsumer(other.get());
                other.reset();
            }
        };
    };
    x->onChanged = closeOther(y);
    y->onChanged = closeOther(x);
    b.AddConsumer(x.get(), f1);
    b.AddConsumer(y.get(), f1);
    a.SetFieldAndNotify(f1, Value(1), false);
    EXPECT_EQ(calls, 1);
    EXPECT_NE(x == nullptr, y == nullptr);
}

TEST(FieldProducerGroups, DestroyedProducersAndGroupsUnlinkThemselves)
{
    FieldList list;
    Field* field = list.GetOrCreate("x");
    FieldProducer a(FieldProducer::kImmediate);
    RecordingConsumer own;
    a.AddConsumer(&own, field);
    {
        auto group = std::make_unique<FieldProducerGroup>();
        group->Add(&a);
        {
            FieldProducer b(FieldProducer::kImmediate);
            RecordingConsumer other;
            b.AddConsumer(&other, field);
            group->Add(&b);
        }
        a.SetFieldAndNotify(field, Value(1), false);
        EXPECT_THAT(own.Texts(), ElementsAre("changed: x"));
    }
    // The group is gone: a is in no group and notifies nobody.
    a.SetFieldAndNotify(field, Value(2), false);
    EXPECT_THAT(own.Texts(), ElementsAre("changed: x"));
}

TEST(FieldProducerMode, ModeSettingNonZeroMeansImmediate)
{
    struct Case
    {
        std::optional<int> stored;
        int mode;
    };
    const std::vector<Case> cases = {
        {std::nullopt, FieldProducer::kImmediate},
        {0, FieldProducer::kDeferred},
        {1, FieldProducer::kImmediate},
        {2, FieldProducer::kImmediate},
        {-1, FieldProducer::kImmediate},
    };
    for (const auto& c : cases)
    {
        zyn::test::TempProfile settings;
        if (c.stored)
            settings.profile().WriteProfileInt("ProjectorControl", "Mode", *c.stored);
        EXPECT_EQ(FieldProducer::ModeFromSettings(settings.profile()), c.mode)
            << (c.stored ? *c.stored : 999);
    }
}
} // namespace
