#include "persist/markup/TagChangeLog.h"
#include "persist/markup/TagGroup.h"
#include "persist/markup/TagHandle.h"
#include "persist/markup/TagIterator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Counts destructions so a double delete or a leak shows as a wrong number
// (and under AddressSanitizer as a report).
class CountedTag : public TagGroup
{
public:
    CountedTag(const char* name, int& deaths) : TagGroup(name), m_deaths(deaths) {}
    ~CountedTag() override { ++m_deaths; }

private:
    int& m_deaths;
};

class RecordingLog : public TagChangeLog
{
public:
    void AddChangedPath(const char* path) override { paths.emplace_back(path); }
    std::vector<std::string> paths;
};

TagGroup* AddGroup(Tag& parent, const char* name, const char* text = "")
{
    auto child = std::make_unique<TagGroup>(name);
    TagGroup* raw = child.get();
    if (*text)
        raw->SetText(text);
    parent.AddChild(std::move(child));
    return raw;
}

std::vector<std::string> ChildNames(const Tag& tag)
{
    std::vector<std::string> names;
    for (const Tag* child : tag.GetChildren(tag.GetName()))
        names.push_back(child->GetName().str());
    return names;
}

TEST(TagHandle, OwnershipMovesAndIsDeletedExactlyOnce)
{
    int deaths = 0;
    {
        TagHandle owner(std::make_unique<CountedTag>("a", deaths));
        EXPECT_TRUE(owner.OwnsTag());
        Tag* tag = owner.get();

        TagHandle moved(std::move(owner));
        EXPECT_TRUE(moved.OwnsTag());
        EXPECT_FALSE(owner.OwnsTag());
        EXPECT_EQ(owner.get(), tag) << "the source still shows the tag, without owning it";

        TagHandle borrowed = moved.borrow();
        EXPECT_FALSE(borrowed.OwnsTag());
        EXPECT_EQ(borrowed.get(), tag);

        auto& self = moved;
        moved = std::move(self);
        EXPECT_TRUE(moved.OwnsTag()) << "assignment to itself changes nothing";
        EXPECT_EQ(deaths, 0);

        TagHandle other(std::make_unique<CountedTag>("b", deaths));
        other = std::move(moved);
        EXPECT_EQ(deaths, 1) << "the target's own tag goes first";
        EXPECT_TRUE(other.OwnsTag());
        EXPECT_EQ(other.get(), tag);
    }
    EXPECT_EQ(deaths, 2);

    TagHandle released(std::make_unique<CountedTag>("c", deaths));
    std::unique_ptr<Tag> taken = released.release();
    EXPECT_FALSE(released);
    taken.reset();
    EXPECT_EQ(deaths, 3);

    TagHandle notOwning(static_cast<Tag*>(nullptr));
    EXPECT_EQ(notOwning.release(), nullptr);
}

TEST(TagHandle, ReadsThroughTheTag)
{
    TagGroup root("cfg");
    TagGroup* item = AddGroup(root, "item", "12");
    item->SetComment("note");
    TagHandle handle(item);
    EXPECT_EQ(handle.GetName(), "item");
    EXPECT_EQ(handle.GetText(), "12");
    EXPECT_EQ(handle.GetComment(), "note");
    EXPECT_EQ(handle.GetInt("item", 0), 12);
    EXPECT_EQ(handle.GetDouble("item", 0.0), 12.0);
    EXPECT_TRUE(handle.GetBool("item", false));
    EXPECT_EQ(handle.GetParent().get(), &root);
    EXPECT_EQ(handle.GetPath(), "cfg.item");

    TagHandle empty;
    EXPECT_EQ(empty.GetName(), "");
    EXPECT_EQ(empty.GetInt("x", 4), 4);
    EXPECT_TRUE(empty.Begin() == TagHandle::End());
}

TEST(TagIterator, WalksChildrenAndEndsEqualToTheEmptyIterator)
{
    TagGroup root("r");
    for (const char* name : {"a", "b", "c"})
        AddGroup(root, name);
    TagHandle handle(&root);

    std::vector<std::string> seen;
    for (TagIterator it = handle.Begin(); it != TagHandle::End(); ++it)
        seen.push_back(it->GetName().str());
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "c"}));

    TagIterator it = handle.Begin();
    TagIterator previous = it++;
    EXPECT_EQ(previous->GetName(), "a");
    EXPECT_EQ(it->GetName(), "b");
    EXPECT_FALSE(previous->OwnsTag());

    TagIterator copy = it;
    EXPECT_TRUE(copy == it);
    ++copy;
    EXPECT_EQ(copy->GetName(), "c");
    EXPECT_EQ(it->GetName(), "b") << "a copy moves on its own";
    TagIterator& self = copy;
    copy = self; // assignment to itself keeps the position
    EXPECT_EQ(copy->GetName(), "c");

    TagIterator leaf;
    leaf.Init(nullptr, &root);
    EXPECT_EQ(leaf->get(), &root);
    EXPECT_FALSE(leaf.IsEnd());
    ++leaf;
    EXPECT_TRUE(leaf == TagHandle::End());

    TagGroup empty("e");
    TagIterator none;
    none.Init(&empty, nullptr);
    EXPECT_TRUE(none == TagHandle::End());
}

TEST(TagIterator, FindAndFindOrCreate)
{
    RecordingLog log;
    TagGroup root("projectclass");
    TagGroup* asic = AddGroup(root, "asic");
    AddGroup(*asic, "part", "X1");
    AddGroup(*asic, "number", "3");

    TagHandle bound(&root, &log);
    TagIterator it = bound.Find("projectclass.ASIC.number");
    ASSERT_FALSE(it.IsEnd());
    EXPECT_EQ(it->GetText(), "3");
    EXPECT_EQ(it->GetDatabase(), &log);
    ++it;
    EXPECT_TRUE(it.IsEnd()) << "the iterator stands among its siblings";

    EXPECT_TRUE(bound.Find("projectclass.asic.none") == TagHandle::End());
    EXPECT_TRUE(bound.Find("other.asic") == TagHandle::End());
    const TagHandle& constant = bound;
    EXPECT_EQ(constant.Find("projectclass.asic")->GetDatabase(), nullptr);
    EXPECT_EQ(constant.Begin()->GetDatabase(), nullptr);

    TagIterator created = bound.FindOrCreate("projectclass.asic.new.leaf");
    ASSERT_FALSE(created.IsEnd());
    EXPECT_EQ(created->GetPath(), "projectclass.asic.new.leaf");
    EXPECT_EQ(created->GetDatabase(), &log);
    EXPECT_EQ(ChildNames(*asic), (std::vector<std::string>{"part", "number", "new"}));
    EXPECT_EQ(bound.FindOrCreate("projectclass.asic.PART")->get(), asic->FindChild("part"));
    EXPECT_TRUE(bound.FindOrCreate("elsewhere.asic") == TagHandle::End());
    EXPECT_TRUE(log.paths.empty()) << "creating is not a tracked edit";

    Tag plain("plain");
    TagHandle plainHandle(&plain);
    EXPECT_TRUE(plainHandle.FindOrCreate("plain.child") == TagHandle::End()) << "a plain tag holds no children";
}

TEST(TagHandle, TrackedEditsRecordPaths)
{
    RecordingLog log;
    TagGroup root("projectclass");
    TagGroup* asic = AddGroup(root, "asic", "v");
    TagHandle handle(asic, &log);

    handle.Rename("asic");
    handle.SetTextTracked("v");
    handle.SetTextTracked("v  "); // equal once cleaned
    handle.SetCommentTracked("");
    EXPECT_TRUE(log.paths.empty());

    handle.Rename("chip");
    handle.SetTextTracked("w");
    handle.SetCommentTracked("c");
    EXPECT_EQ(log.paths, (std::vector<std::string>{"projectclass.asic", "projectclass.chip", "projectclass.chip",
                                                   "projectclass.chip"}));
    EXPECT_EQ(asic->GetText(), "w");
    EXPECT_EQ(asic->GetComment(), "c");

    TagHandle unbound(asic);
    unbound.SetTextTracked("x");
    EXPECT_EQ(log.paths.size(), 4u) << "an unbound handle edits without recording";
}

TEST(TagHandle, DetachAndAdopt)
{
    RecordingLog log;
    int deaths = 0;
    TagGroup root("projectclass");
    TagGroup* a = AddGroup(root, "a");
    auto counted = std::make_unique<CountedTag>("gone", deaths);
    Tag* gone = counted.get();
    a->AddChild(std::move(counted));

    TagHandle rootHandle(&root, &log);
    EXPECT_FALSE(rootHandle.Detach()) << "the root is not detached";
    EXPECT_TRUE(log.paths.empty());

    {
        TagHandle detached = TagHandle(gone, &log).Detach();
        EXPECT_TRUE(detached.OwnsTag());
        EXPECT_EQ(detached.GetDatabase(), nullptr);
        EXPECT_EQ(gone->GetParent(), nullptr);
        EXPECT_EQ(log.paths, (std::vector<std::string>{"projectclass.a.gone"}));
        EXPECT_EQ(deaths, 0);
    }
    EXPECT_EQ(deaths, 1) << "the owning handle deletes the detached tag";

    log.paths.clear();
    TagHandle fresh(std::make_unique<TagGroup>("b"));
    Tag* b = fresh.get();
    ASSERT_TRUE(rootHandle.AdoptChild(fresh));
    EXPECT_FALSE(fresh.OwnsTag());
    EXPECT_EQ(fresh.get(), b);
    EXPECT_EQ(fresh.GetDatabase(), &log);
    EXPECT_EQ(b->GetParent(), &root);
    EXPECT_EQ(log.paths, (std::vector<std::string>{"projectclass.b"}));

    // Moving a tag that sits in the tree: it leaves its old place.
    TagHandle moving(b);
    ASSERT_TRUE(TagHandle(a, &log).AdoptChild(moving));
    EXPECT_EQ(ChildNames(root), (std::vector<std::string>{"a"}));
    EXPECT_EQ(ChildNames(*a), (std::vector<std::string>{"b"}));

    TagHandle ancestor(&root);
    EXPECT_FALSE(TagHandle(b).AdoptChild(ancestor)) << "no cycles";
    TagHandle self(a);
    EXPECT_FALSE(TagHandle(a).AdoptChild(self));
    TagGroup otherRoot("other");
    TagHandle unowned(&otherRoot);
    EXPECT_FALSE(rootHandle.AdoptChild(unowned)) << "a root owned elsewhere is not taken";

    Tag plain("plain");
    TagHandle orphan(std::make_unique<TagGroup>("o"));
    EXPECT_FALSE(TagHandle(&plain).AdoptChild(orphan));
    EXPECT_TRUE(orphan.OwnsTag()) << "a refused child stays with its handle";
}

TEST(TagHandle, CopiesAndMerge)
{
    TagGroup root("projectclass");
    root.SetText("rt");
    TagGroup* seq = AddGroup(root, "seqrange");
    seq->SetComment("sc");
    TagGroup* g1 = AddGroup(*seq, "group1", "one");
    AddGroup(*g1, "seq1", "s");
    AddGroup(root, "unrelated");

    TagHandle deep = TagHandle(g1).DeepCopy();
    EXPECT_TRUE(deep.OwnsTag());
    EXPECT_EQ(deep->GetParent(), nullptr);
    EXPECT_EQ(deep->GetString("group1.seq1", ""), "s");
    EXPECT_EQ(deep.GetText(), "one");

    TagHandle chain = TagHandle(g1).CopyWithAncestors();
    EXPECT_EQ(chain.GetName(), "projectclass");
    EXPECT_EQ(chain.GetText(), "rt");
    EXPECT_EQ(ChildNames(*chain), (std::vector<std::string>{"seqrange"}));
    EXPECT_EQ(chain->GetString("projectclass.seqrange.group1.seq1", ""), "s");
    EXPECT_EQ(chain->FindTag("projectclass.seqrange")->GetComment(), "sc");

    // Merge: a tag the target lacks comes over whole; a tag on both sides is
    // merged below; text on both sides is not taken over.
    RecordingLog log;
    TagGroup target("projectclass");
    TagGroup* targetSeq = AddGroup(target, "SeqRange", "keep");
    AddGroup(*targetSeq, "group1", "old");
    TagHandle targetHandle(&target, &log);

    TagGroup* chainGroup = static_cast<TagGroup*>(chain->FindTag("projectclass.seqrange.group1"));
    AddGroup(*chainGroup, "seq2", "t");
    targetHandle.MergeInto(chain);
    EXPECT_EQ(target.GetString("projectclass.seqrange", ""), "keep");
    EXPECT_EQ(target.GetString("projectclass.seqrange.group1", ""), "old");
    EXPECT_EQ(ChildNames(*target.FindTag("projectclass.seqrange.group1")), (std::vector<std::string>{}))
        << "SeqRange and seqrange differ exactly, so nothing below them merges";

    TagGroup* renamedSeq = static_cast<TagGroup*>(target.FindTag("projectclass.seqrange"));
    renamedSeq->SetName("seqrange");
    targetHandle.MergeInto(chain);
    EXPECT_EQ(ChildNames(*target.FindTag("projectclass.seqrange.group1")), (std::vector<std::string>{"seq1", "seq2"}));
    EXPECT_EQ(log.paths, (std::vector<std::string>{"projectclass.seqrange.group1.seq1",
                                                   "projectclass.seqrange.group1.seq2"}));
    EXPECT_TRUE(ChildNames(*chainGroup).empty()) << "adopted children left the source";

    TagHandle stranger(std::make_unique<TagGroup>("other"));
    AddGroup(*stranger, "x");
    targetHandle.MergeInto(stranger);
    EXPECT_EQ(target.FindTag("projectclass.x"), nullptr) << "different root names merge nothing";

    Tag plainTarget("projectclass");
    TagHandle source(std::make_unique<TagGroup>("projectclass"));
    AddGroup(*source, "kept");
    TagHandle(&plainTarget).MergeInto(source);
    EXPECT_EQ(ChildNames(*source), (std::vector<std::string>{"kept"})) << "nothing is lost when it cannot move";
}

TEST(TagHandle, CopyFromRecordsOnceMore)
{
    RecordingLog log;
    TagGroup root("r");
    TagGroup* a = AddGroup(root, "a", "1");
    TagGroup source("b");
    source.SetText("2");
    TagHandle(a, &log).CopyFrom(TagHandle(&source));
    EXPECT_EQ(a->GetName(), "b");
    EXPECT_EQ(a->GetText(), "2");
    EXPECT_EQ(log.paths, (std::vector<std::string>{"r.a", "r.b", "r.b", "r.b"}));

    log.paths.clear();
    TagHandle(a, &log).CopyFrom(TagHandle(&source));
    EXPECT_TRUE(log.paths.empty()) << "nothing changed, nothing recorded";
}
} // namespace
