#pragma once
// chat_start, chat_send, chat_stop.
#include "commands/dispatcher.hpp"

namespace velto {
void register_chat_commands(Dispatcher& d);
}
