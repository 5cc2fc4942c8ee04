#pragma once
// The caret of a text field in the page blinks, as a GTK entry's does, for
// the desktop's gtk-cursor-blink-timeout (ten seconds unless the desktop says
// otherwise) after the last key, click or return of the focus, then stays lit.
#include <gtk/gtk.h>

namespace velto {

// Watches the keys and clicks of `window` and its `view`; nothing changes
// when the desktop does not blink carets at all or never stops them.
void limit_caret_blink(GtkWindow* window, GtkWidget* view);

}  // namespace velto
