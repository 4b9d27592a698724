// Messages of a program that runs without a screen (the offscreen platform):
// nobody can click a box, so each message goes to the error output and is
// answered as a user who cannot act would answer: OK, No, Cancel. UI thread.
#pragma once

#include "base/message.h"

namespace qv {

class THeadlessMessages : public IMessageSink {
public:
    TButton Show(const TStr& text, const TStr& caption, int kind) override;
};

} // namespace qv
