// The function pages of the panel modules that show pictures or texts: the
// static picture ("Bitmap"), the picture control with a foreground and a
// background picture, and the text view with its list of lines.
#pragma once

namespace qv {

class IModPrp;
class TSModul;

IModPrp* NewBitmapStaticPrp(TSModul* module);
IModPrp* NewBitmapPrp(TSModul* module);
IModPrp* NewTextViewPrp(TSModul* module);

} // namespace qv
