// Members tagged and untagged in each way the thread-tag check reads.
#pragma once

class Fixture {
    int mHidden = 0;

public:
    // [ui] A tag covers the run of declarations beneath it ...
    void Tagged();
    int TaggedToo() const
    {
        return 1;
    }

    // ... but not past a blank line.
    void AfterBlank();
    // [audio] Nor past another comment block:
    void Audio();
    // this one has none.
    void AfterComment();
    void Trailing(); // [any] a tag at the end of the line counts
    struct TNested {
        int mInsideNested = 0;
    };
    enum TKind : int { kOne, kTwo };
    using TAlias = int;
    Fixture(const Fixture&) = delete;

    // ---- [owner] a tagged heading covers everything below it ----
    void UnderHeading();

    // even after blank lines and untagged comments.
    int mUnderHeading{0};

    // ---- an untagged heading ends it ----
    // Constants need none; a function does, constexpr or not.
    static constexpr int kLimit = 4;
    static constexpr int Twice(int n) { return 2 * n; }
    bool operator==(const Fixture&) const = default;
    int mField[4] = {};

private:
    void Private();

public:
    // ---- [ui] ----
    void Reopened();
};

struct FixtureStruct {
    int mPublicByDefault = 0;
};
