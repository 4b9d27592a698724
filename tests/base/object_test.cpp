/*
 * Checks the rules of the common object base: comparing and assigning an object with itself stops
 * at the identity test, while different objects go on to the virtual IsEqual and CopyFrom. TValue
 * counts the calls that reach it, which lets a test tell the short cut from real work. The other
 * tests look up interfaces through Query and delete objects through an owning interface pointer.
 */
#include "base/object.h"

#include <gtest/gtest.h>

using namespace qv;

namespace {

class IValue : public virtual IBase {
public:
    virtual int Value() const = 0;
};

class IName : public virtual IBase {};

// Counts how often copies and comparisons really reach it.
class TValue : public virtual TBase, public virtual IValue {
public:
    explicit TValue(int v, int* deletions = nullptr) : value(v), deletions(deletions) {}
    ~TValue() override
    {
        if (deletions)
            ++*deletions;
    }
    int Value() const override { return value; }
    void CopyFrom(const IBase& other) override
    {
        ++copies;
        // The cast is to a reference, so an object of another type throws std::bad_cast instead of
        // being copied.
        value = dynamic_cast<const TValue&>(other).value;
    }
    bool IsEqual(const IBase& other) const override
    {
        ++comparisons;
        return value == dynamic_cast<const TValue&>(other).value;
    }
    int value;
    int* deletions;
    int copies = 0;
    mutable int comparisons = 0;
};

} // namespace

TEST(Object, SameObjectNeedsNoCopyOrComparison)
{
    TValue a(1);
    EXPECT_TRUE(a.Equals(a));
    EXPECT_FALSE(a.Differs(a));
    a.Assign(a);
    EXPECT_EQ(a.comparisons, 0);
    EXPECT_EQ(a.copies, 0);

    TValue b(2);
    EXPECT_TRUE(a.Differs(b));
    a.Assign(b);
    EXPECT_EQ(a.copies, 1);
    EXPECT_TRUE(a.Equals(b));
}

TEST(Object, DefaultsAreValidAndEqualToNothingElse)
{
    TBase x, y;
    EXPECT_TRUE(x.Valid());
    EXPECT_FALSE(x.Equals(y));
    EXPECT_TRUE(x.Differs(y));
}

TEST(Object, QueryFindsImplementedInterfacesOnly)
{
    TValue v(5);
    IBase* base = &v;
    ASSERT_NE(Query<IValue>(base), nullptr);
    EXPECT_EQ(Query<IValue>(base)->Value(), 5);
    EXPECT_EQ(Query<IName>(base), nullptr);
    EXPECT_EQ(Query<IValue>(static_cast<IBase*>(nullptr)), nullptr);
}

TEST(Object, EPtrDeletesThroughTheInterface)
{
    int deletions = 0;
    {
        EPtr<IValue> held(CheckPtr(Query<IValue>(new TValue(3, &deletions)), __FILE__, __LINE__));
        EXPECT_EQ(held->Value(), 3);
        EPtr<IValue> moved(std::move(held));
        EXPECT_EQ(held.Get(), nullptr);
        moved.Reset(new TValue(4, &deletions));
        // Reset deletes the object holding 3. The one holding 4 goes when moved leaves the scope,
        // and held, emptied by the move, adds nothing, which makes two deletions in all.
        EXPECT_EQ(deletions, 1);
        EPtr<IValue> empty;
        IBase::Delete(nullptr);
    }
    EXPECT_EQ(deletions, 2);
}
