// The root of every class: IBase gives each object one uniform way to be
// deleted, copied and compared through any of its interfaces. Interfaces
// ("I" prefix) hold only pure virtual operations and derive virtually from
// IBase; implementations ("T" prefix) derive virtually from TBase and their
// interfaces, so every object has exactly one IBase part.
//
// Objects are made by their class's factory (NewObject, message.h) and
// deleted through IBase::Delete, usually by an owning EPtr. Interfaces are
// reached from one another with Query, a dynamic cast that answers null when
// the object does not implement the wanted interface.
#pragma once

#include <utility>

namespace qv {

class IBase {
public:
    virtual ~IBase() = default;

    // Null-safe: deletes through the virtual destructor.
    static void Delete(IBase* object) { delete object; }

    virtual bool Valid() const = 0;
    virtual void CopyFrom(const IBase& other) = 0;
    virtual bool IsEqual(const IBase& other) const = 0;

    // CopyFrom unless both are the same object.
    void Assign(const IBase& other)
    {
        if (this != &other)
            CopyFrom(other);
    }
    bool Equals(const IBase& other) const { return this == &other || IsEqual(other); }
    bool Differs(const IBase& other) const { return this != &other && !IsEqual(other); }
};

// The defaults every implementation starts from: valid, copies nothing,
// equal to nothing but itself.
class TBase : public virtual IBase {
public:
    bool Valid() const override { return true; }
    void CopyFrom(const IBase&) override {}
    bool IsEqual(const IBase&) const override { return false; }
};

// The object as interface I, or null when it does not implement I.
template <typename I> I* Query(IBase* object) { return dynamic_cast<I*>(object); }
template <typename I> const I* Query(const IBase* object) { return dynamic_cast<const I*>(object); }

// Marks where an owned pointer is taken over; answers it unchanged (null too).
template <typename P> P* CheckPtr(P* pointer, const char* /*file*/, int /*line*/) { return pointer; }

// Owning pointer to an interface: deletes its object through IBase::Delete.
// Null is allowed (a factory that failed).
template <typename I> class EPtr {
public:
    EPtr() = default;
    explicit EPtr(I* object) : mObject(object) {}
    EPtr(EPtr&& other) noexcept : mObject(std::exchange(other.mObject, nullptr)) {}
    EPtr& operator=(EPtr&& other) noexcept
    {
        Reset(other.Release());
        return *this;
    }
    EPtr(const EPtr&) = delete;
    EPtr& operator=(const EPtr&) = delete;
    ~EPtr() { Reset(); }

    I* Get() const { return mObject; }
    I* operator->() const { return mObject; }
    I& operator*() const { return *mObject; }
    explicit operator bool() const { return mObject != nullptr; }

    // Deletes the held object and holds the new one.
    void Reset(I* object = nullptr)
    {
        I* old = std::exchange(mObject, object);
        if (old)
            IBase::Delete(old);
    }
    // Gives the object up without deleting it.
    I* Release() { return std::exchange(mObject, nullptr); }

private:
    I* mObject = nullptr;
};

} // namespace qv
