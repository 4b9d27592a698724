/*
 * Wraps a recursive mutex as an ICriticalSection: the holding thread may enter again, and the lock
 * opens with its last Leave.
 */
#include "base/criticalsection.h"

#include "base/message.h"

#include <mutex>

namespace qv {

namespace {

class DCriticalSection : public TBase, public virtual ICriticalSection {
public:
    void Enter() override { mMutex.lock(); }
    void Leave() override { mMutex.unlock(); }

private:
    std::recursive_mutex mMutex;
};

} // namespace

ICriticalSection* NewCriticalSection() { return NewObject<DCriticalSection>(); }

} // namespace qv
