#pragma once
// ollama_chat, ollama_cancel, ollama_status, ollama_show, local_chats_prune.
#include "commands/dispatcher.hpp"

namespace velto {
void register_ollama_commands(Dispatcher& d);
}
