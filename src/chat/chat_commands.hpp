#pragma once
// chat_start, chat_send, chat_stop.
#include "lib/dispatcher.hpp"

namespace velto {
void register_chat_commands(Dispatcher& d);
}
