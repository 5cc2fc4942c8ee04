#pragma once
// chat_start, chat_send, chat_stop, claude_transcript.
#include "commands/dispatcher.hpp"

namespace velto {
void register_chat_commands(Dispatcher& d);
}
