/*
 * Reserves one Qt event number at static initialization, shared by every ui_post_event.
 */
#include "client2/ui/win32/main_window/ui_post_event.h"

const QEvent::Type ui_post_event::type = static_cast<QEvent::Type>(QEvent::registerEventType());
