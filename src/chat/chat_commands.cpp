/*
 * Connects the page's chat requests to the launcher, the chat manager and the transcript reader. A
 * start request becomes a process description that ChatManager runs, and the id it answers is what
 * later send and stop requests must carry. Failures to start, to send or to read a transcript come
 * back as error answers.
 */
#include "chat/chat_commands.hpp"

#include "chat/agent_command.hpp"
#include "chat/chat_manager.hpp"
#include "chat/chat_options.hpp"
#include "chat/claude_transcript.hpp"

namespace velto {

void register_chat_commands(Dispatcher& d) {
  d.add("chat_start", false, [](ArgReader& a) -> Answer {
    ChatOptions options = a.record<ChatOptions>("options", read_chat_options);
    ChannelPtr on_event = a.channel("onEvent");
    auto cmd = build_agent_command(system_launch_context(a.host()), options);
    if (!cmd) return answer_error(cmd.error());
    // The chat's output thread keeps the host's address after this handler returns, so the host
    // must outlive the chat.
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
  d.add("claude_transcript", true, [](ArgReader& a) -> Answer {
    std::string cwd = a.text("cwd");
    auto remote = a.opt_remote("remote");
    std::string session = a.text("sessionId");
    // The id is placed unquoted in a script, and read_claude_transcript does not check it again,
    // so this test must come first.
    if (!valid_session_id(session)) return answer_error("id de sesión no válido");
    auto text = read_claude_transcript(cwd, remote, session);
    if (!text) return answer_error(text);
    return answer_text(*text);
  });
  d.add_shutdown([] { ChatManager::instance().end_all(); });
}

}  // namespace velto
