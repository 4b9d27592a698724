#pragma once
// Observable values that keep themselves in the settings: each is a shared value (notified.h) whose
// name is also the name of its settings value. Load reads that value (the default when it is
// missing or unreadable), stores it and tells every subscriber; Save writes it under the same name.
// Texts, 32-bit counts, points and areas come as read classes that offer the value and shared
// classes that add the setter; the base library's booleans and reals gain the same Load and Save.
// The settings must be open (RegistryOpen) around Load and Save. UI thread.
#include "base/geometry.h"
#include "base/notified.h"
#include "base/str.h"

#include <cstdint>
#include <utility>

namespace qv::plugin {

// The program's settings, open while it lives; the plug-in shares them with the program.
class TOpenSettings {
public:
    TOpenSettings();
    ~TOpenSettings();
    TOpenSettings(const TOpenSettings&) = delete;
    TOpenSettings& operator=(const TOpenSettings&) = delete;
};

// The base library's TReadValue for values that do not start from the number 0: a text, a point,
// an area start empty.
template <typename T> class TReadRecord : public TShared {
public:
    explicit TReadRecord(TStr name = TStr()) : TShared(std::move(name)) {}
    T Get() const { return mValue; }

protected:
    void Store(const T& value, const TNotified* changer)
    {
        mValue = value;
        NotifyOthers(changer);
    }

private:
    T mValue{};
};

class TReadStr : public TReadRecord<TStr> {
public:
    using TReadRecord::TReadRecord;
};
class TSharedStr : public TReadStr {
public:
    using TReadStr::TReadStr;
    void Set(const TStr& value, const TNotified* changer) { Store(value, changer); }
};

class TReadCnt : public TReadValue<int32_t> {
public:
    using TReadValue::TReadValue;
};
class TSharedCnt : public TReadCnt {
public:
    using TReadCnt::TReadCnt;
    void Set(int32_t value, const TNotified* changer) { Store(value, changer); }
};

class TReadPnt : public TReadRecord<TPoint> {
public:
    using TReadRecord::TReadRecord;
};
class TSharedPnt : public TReadPnt {
public:
    using TReadPnt::TReadPnt;
    void Set(const TPoint& value, const TNotified* changer) { Store(value, changer); }
};

class TReadArea : public TReadRecord<TRect> {
public:
    using TReadRecord::TReadRecord;
};
class TSharedArea : public TReadArea {
public:
    using TReadArea::TReadArea;
    void Set(const TRect& value, const TNotified* changer) { Store(value, changer); }
};

void Load(TSharedStr& value, const TStr& defaultValue);
void Load(TSharedCnt& value, int32_t defaultValue);
void Load(TSharedPnt& value, const TPoint& defaultValue);
void Load(TSharedArea& value, const TRect& defaultValue);
void Load(TSharedBoolean& value, int defaultValue);
void Load(TSharedReal& value, float defaultValue);

void Save(const TReadStr& value);
void Save(const TReadCnt& value);
void Save(const TReadPnt& value);
void Save(const TReadArea& value);
void Save(const TReadBoolean& value);
void Save(const TReadReal& value);

} // namespace qv::plugin
