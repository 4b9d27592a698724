#include "base/list.h"

#include <gtest/gtest.h>

#include <vector>

using namespace qv;

namespace {

// An element that counts its deletions and knows its name.
struct TItem : public TLink {
    explicit TItem(int id, int* deletions = nullptr) : id(id), deletions(deletions) {}
    ~TItem() override
    {
        if (deletions)
            ++*deletions;
    }
    int id;
    int* deletions;
};

std::vector<int> Ids(const TList& list)
{
    std::vector<int> ids;
    for (TLink* l = list.Head(); l; l = l->Next())
        ids.push_back(static_cast<TItem*>(l)->id);
    return ids;
}

std::vector<int> IdsBackwards(const TList& list)
{
    std::vector<int> ids;
    for (TLink* l = list.Tail(); l; l = l->Prev())
        ids.push_back(static_cast<TItem*>(l)->id);
    return ids;
}

// Both directions must agree with the count, or the chain is broken.
void ExpectChain(const TList& list, std::vector<int> ids)
{
    EXPECT_EQ(Ids(list), ids);
    std::vector<int> backwards(ids.rbegin(), ids.rend());
    EXPECT_EQ(IdsBackwards(list), backwards);
    EXPECT_EQ(list.Count(), int(ids.size()));
    EXPECT_EQ(list.IsEmpty(), ids.empty());
}

struct ListOfThree : public ::testing::Test {
    void SetUp() override
    {
        for (TItem& item : items)
            list.AddTail(&item);
    }
    TItem items[3] = {TItem(1), TItem(2), TItem(3)};
    TList list;
};

} // namespace

TEST(List, FirstElementIsHeadAndTailWithNullPointers)
{
    TList list;
    TItem a(1);
    EXPECT_EQ(list.AddHead(&a), 1);
    EXPECT_EQ(list.Head(), &a);
    EXPECT_EQ(list.Tail(), &a);
    EXPECT_EQ(a.Next(), nullptr);
    EXPECT_FALSE(a.HasPrev());
    EXPECT_EQ(list.Remove(&a), 0);
    EXPECT_EQ(list.Head(), nullptr);
    EXPECT_EQ(list.Tail(), nullptr);
}

TEST(List, EmptyListAnswersNullAndDeletesNothing)
{
    TList list;
    EXPECT_EQ(list.RemoveHead(), nullptr);
    EXPECT_EQ(list.RemoveTail(), nullptr);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_TRUE(list.DeleteAll());
    EXPECT_TRUE(list.UnlinkAll());
}

TEST_F(ListOfThree, AddsAtBothEnds)
{
    TItem front(0), back(4);
    EXPECT_EQ(list.AddHead(&front), 4);
    EXPECT_EQ(list.AddTail(&back), 5);
    ExpectChain(list, {0, 1, 2, 3, 4});
    list.UnlinkAll();
}

TEST_F(ListOfThree, RemovesFromHeadMiddleAndTail)
{
    EXPECT_EQ(list.Remove(&items[1]), 2);
    EXPECT_EQ(items[1].Next(), nullptr);
    EXPECT_EQ(items[1].Prev(), nullptr);
    ExpectChain(list, {1, 3});
    EXPECT_EQ(list.RemoveHead(), &items[0]);
    ExpectChain(list, {3});
    EXPECT_EQ(list.RemoveTail(), &items[2]);
    ExpectChain(list, {});
}

TEST_F(ListOfThree, RemoveMovesTheCursor)
{
    TLink* cursor = &items[1];
    EXPECT_EQ(list.RemoveAndNext(cursor), &items[1]);
    EXPECT_EQ(cursor, &items[2]);
    EXPECT_EQ(list.RemoveAndNext(cursor), &items[2]); // the tail: nothing follows
    EXPECT_EQ(cursor, nullptr);
    cursor = list.Head();
    EXPECT_EQ(list.RemoveAndPrev(cursor), &items[0]); // the head: nothing precedes
    EXPECT_EQ(cursor, nullptr);
    ExpectChain(list, {});
}

TEST_F(ListOfThree, AppendAndInsertWholeLists)
{
    TList other;
    EXPECT_TRUE(list.AppendList(other));
    EXPECT_TRUE(list.InsertListAtHead(other));
    ExpectChain(list, {1, 2, 3});

    TList target;
    TItem first(0);
    target.AddTail(&first);
    EXPECT_FALSE(target.AppendList(list));
    ExpectChain(target, {0, 1, 2, 3});
    ExpectChain(list, {});
    EXPECT_EQ(list.Head(), nullptr);
    EXPECT_EQ(list.Tail(), nullptr);

    TItem a(8), b(9);
    other.AddTail(&a);
    other.AddTail(&b);
    EXPECT_FALSE(target.InsertListAtHead(other));
    ExpectChain(target, {8, 9, 0, 1, 2, 3});
    ExpectChain(other, {});

    TList empty;
    EXPECT_FALSE(empty.AppendList(target)); // into an empty list: both ends taken over
    ExpectChain(empty, {8, 9, 0, 1, 2, 3});
    empty.UnlinkAll();
}

TEST(List, DeleteAllDeletesAndUnlinkAllDoesNot)
{
    int deletions = 0;
    TList list;
    for (int i = 0; i < 3; ++i)
        list.AddTail(new TItem(i, &deletions));
    TItem kept(7, &deletions);
    TList other;
    other.AddTail(&kept);
    EXPECT_TRUE(other.UnlinkAll());
    EXPECT_TRUE(list.DeleteAll());
    EXPECT_EQ(deletions, 3);
    EXPECT_TRUE(list.IsEmpty());
}

TEST(List, IteratorWalksItemsInOrder)
{
    int values[3] = {10, 20, 30};
    EIterator<int>::ELink links[3] = {EIterator<int>::ELink(&values[0]), EIterator<int>::ELink(&values[1]),
                                      EIterator<int>::ELink(&values[2])};
    TList list;
    for (auto& link : links)
        list.AddTail(&link);
    std::vector<int> seen;
    for (EIterator<int> it(list); !it.AtEnd(); it.Step())
        seen.push_back(*it.Item());
    EXPECT_EQ(seen, (std::vector<int>{10, 20, 30}));
    list.UnlinkAll();
}
