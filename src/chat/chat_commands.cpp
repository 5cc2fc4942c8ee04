#include "chat/chat_commands.hpp"

#include "chat/agent_command.hpp"
#include "chat/chat_manager.hpp"
#include "chat/chat_options.hpp"

namespace velto {

void register_chat_commands(Dispatcher& d) {
  d.add("chat_start", false, [](ArgReader& a) -> Answer {
    ChatOptions options = a.record<ChatOptions>("options", read_chat_options);
    ChannelPtr on_event = a.channel("onEvent");
    auto cmd = build_agent_command(system_launch_context(a.host()), options);
    if (!cmd) return answer_error(cmd.error());
    auto id = ChatManager::instance().start(a.host(), cmd.value(), std::move(on_event));
    return id ? answer_number(id.value()) : answer_error(id.error());
  });
  d.add("chat_send", false, [](ArgReader& a) -> Answer {
    std::uint32_t id = a.u32("id");
    std::string line = a.text("line");
    return answer_status(ChatManager::instance().send(id, line));
  });
  d.add("chat_stop", false, [](ArgReader& a) -> Answer {
    std::uint32_t id = a.u32("id");
    ChatManager::instance().stop(id);
    return answer_null();
  });
  d.add_shutdown([] { ChatManager::instance().end_all(); });
}

}  // namespace velto
