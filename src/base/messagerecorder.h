// A message sink for tests: while it lives, every message box is recorded
// instead of shown, and answered with the buttons queued in Answers (OK once
// the queue is empty).
#pragma once

#include "base/message.h"

#include <deque>
#include <vector>

namespace qv {

class TMessageRecorder : public IMessageSink {
public:
    struct TShown {
        TStr text;
        TStr caption;
        int kind;
    };

    TMessageRecorder() : mPrevious(SetMessageSink(this)) {}
    ~TMessageRecorder() override { SetMessageSink(mPrevious); }
    TMessageRecorder(const TMessageRecorder&) = delete;
    TMessageRecorder& operator=(const TMessageRecorder&) = delete;

    TButton Show(const TStr& text, const TStr& caption, int kind) override
    {
        shown.push_back({text, caption, kind});
        if (answers.empty())
            return TButton::Ok;
        const TButton answer = answers.front();
        answers.pop_front();
        return answer;
    }

    // The texts shown so far, in order.
    std::vector<std::string> Texts() const
    {
        std::vector<std::string> texts;
        for (const TShown& s : shown)
            texts.push_back(s.text.Std());
        return texts;
    }

    std::vector<TShown> shown;
    std::deque<TButton> answers;

private:
    IMessageSink* mPrevious;
};

} // namespace qv
