/*
 * Sends a view's message through Qt's event queue: PostViewMessageEvent wraps the view and code in
 * an event of its own type, and DeliverViewMessage recognises that type and unwraps it later.
 */
#include "frame/postedmessage.h"

#include "frame/view.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>

namespace qv {

namespace {

const QEvent::Type kViewMessage = QEvent::Type(QEvent::registerEventType());

class DViewMessageEvent : public QEvent {
public:
    DViewMessageEvent(TTView& view, int code) : QEvent(kViewMessage), mView(&view), mCode(code) {}
    TTView* View() const { return mView; }
    int Code() const { return mCode; }

private:
    TTView* mView; // compared with the tree before use, never followed blindly
    int mCode;
};

} // namespace

void PostViewMessageEvent(QObject& receiver, TTView& view, int code)
{
    // The queue takes ownership of the event. The mask keeps the low eight bits, so 0x1FF arrives
    // as 0xFF.
    QCoreApplication::postEvent(&receiver, new DViewMessageEvent(view, code & 0xFF));
}

bool DeliverViewMessage(QEvent& event, TTView& root)
{
    if (event.type() != kViewMessage)
        return false;
    const auto& message = static_cast<const DViewMessageEvent&>(event);
    if (root.Contains(message.View()))
        message.View()->OnPostedMessage(message.Code());
    // A message whose view has left the tree still counts as handled.
    return true;
}

} // namespace qv
