// Deferred view messages as queued Qt events. A window (the root of a view
// tree) posts each message to its widget; Qt drops the event when the widget
// goes away, and the window delivers it only while the view is still in its
// tree, so a view may post and then be deleted safely. UI thread only.
#pragma once

class QEvent;
class QObject;

namespace qv {

class TTView;

void PostViewMessageEvent(QObject& receiver, TTView& view, int code);
// True when event is a view message; it is then delivered through root
// (OnPostedMessage on the view, while root still holds it).
bool DeliverViewMessage(QEvent& event, TTView& root);

} // namespace qv
