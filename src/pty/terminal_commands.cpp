/*
 * Connects command names to the terminal manager, the chat manager and the provider probes. Each
 * handler reads its arguments from an ArgReader, calls one of these services and turns the result
 * into an Answer. Terminals and chats live on after the command that started them: starting
 * answers a numeric id, which later commands pass back, while output goes through the channel
 * given at the start. Both managers also register a shutdown step that ends whatever still runs.
 */
#include "pty/terminal_commands.hpp"

#include "chat/agent_command.hpp"
#include "chat/chat_manager.hpp"
#include "chat/chat_options.hpp"
#include "providers/agent_status.hpp"
#include "providers/project_files.hpp"
#include "pty/agent_scan.hpp"
#include "pty/pty_manager.hpp"

namespace velto {
namespace {

// For calls with nothing to return: success becomes null, failure becomes its error text.
Answer status_answer(const Status& s) { return s ? answer_null() : answer_error(s.error()); }

void register_pty_commands(Dispatcher& d) {
  d.add("pty_spawn", false, [](ArgReader& a) -> Answer {
    PtySpawnRequest r;
    r.cwd = a.opt_text("cwd");
    r.shell = a.opt_text("shell");
    r.command = a.opt_text("command");
    r.args = a.opt_text_list("args");
    // The size is assigned from the arguments on each call, so the 80 x 24 defaults of the request
    // do not apply here.
    r.cols = a.u16("cols");
    r.rows = a.u16("rows");
    ChannelPtr on_data = a.channel("onData");
    // The channel is moved on to the terminal's reader thread, which uses it long after this
    // handler has answered.
    auto id = PtyManager::instance().spawn(a.host(), r, std::move(on_data));
    return id ? answer_number(id.value()) : answer_error(id.error());
  });
  d.add("pty_write", false, [](ArgReader& a) -> Answer {
    std::uint32_t id = a.u32("id");
    std::string data = a.text("data");
    return status_answer(PtyManager::instance().write(id, data));
  });
  d.add("pty_resize", false, [](ArgReader& a) -> Answer {
    std::uint32_t id = a.u32("id");
    std::uint16_t cols = a.u16("cols");
    std::uint16_t rows = a.u16("rows");
    // Columns come before rows, in the order PtyManager::resize takes them; both are u16, so the
    // compiler would not notice a swap.
    return status_answer(PtyManager::instance().resize(id, cols, rows));
  });
  d.add("pty_kill", false, [](ArgReader& a) -> Answer {
    std::uint32_t id = a.u32("id");
    // An id that names no terminal also answers null, so killing a terminal that has just ended is
    // no error.
    return status_answer(PtyManager::instance().kill(id));
  });
  d.add("agents_scan", false, [](ArgReader&) -> Answer {
    auto terminals = PtyManager::instance().terminal_pids();
    // With no terminals there is nothing to match, so the process list is not read at all.
    if (terminals.empty()) return answer_raw("[]");
    // Agents are found by matching the system's processes against the (terminal id, program pid)
    // pairs.
    return answer_raw(agents_json(find_agents(list_processes(), terminals)));
  });
  d.add_shutdown([] { PtyManager::instance().end_all(); });
}

void register_chat_commands(Dispatcher& d) {
  d.add("chat_start", false, [](ArgReader& a) -> Answer {
    ChatOptions options = a.record<ChatOptions>("options", read_chat_options);
    ChannelPtr on_event = a.channel("onEvent");
    // The command is built before anything starts, so options that cannot be turned into one leave
    // no chat behind.
    auto cmd = build_agent_command(system_launch_context(a.host()), options);
    if (!cmd) return answer_error(cmd.error());
    auto id = ChatManager::instance().start(a.host(), cmd.value(), std::move(on_event));
    return id ? answer_number(id.value()) : answer_error(id.error());
  });
  d.add("chat_send", false, [](ArgReader& a) -> Answer {
    std::uint32_t id = a.u32("id");
    std::string line = a.text("line");
    return status_answer(ChatManager::instance().send(id, line));
  });
  d.add("chat_stop", false, [](ArgReader& a) -> Answer {
    std::uint32_t id = a.u32("id");
    ChatManager::instance().stop(id);
    // Stopping reports no result, so the answer is null whatever the id.
    return answer_null();
  });
  d.add_shutdown([] { ChatManager::instance().end_all(); });
}

void register_provider_commands(Dispatcher& d) {
  // A failed probe is still a successful answer: its message goes into the record's error field,
  // so the caller reads one shape in both cases. Arguments are read outside the try block, so an
  // exception from them is not turned into a status.
  d.add("agent_status", true, [](ArgReader& a) -> Answer {
    std::string agent = a.text("agent");
    std::optional<Remote> remote = a.opt_remote();
    AgentStatus status;
    try {
      auto probed = probe_agent_status(system_status_platform(), agent, remote);
      if (probed) status = probed.value();
      else status.error = probed.error();
    } catch (const std::exception& e) {
      // Starts again from an empty status, so the record carries nothing but the error.
      status = AgentStatus{};
      status.error = e.what();
    }
    return answer_record(agent_status_json(status));
  });
  d.add("project_files", true, [](ArgReader& a) -> Answer {
    std::string cwd = a.text("cwd");
    std::optional<Remote> remote = a.opt_remote();
    auto files = scan_project_files(system_files_platform(), cwd, remote);
    // Unlike agent_status, a failed scan is answered as an error, because a bare list of files has
    // no place for a message.
    if (!files) return answer_error(files.error());
    return answer_json(json(files.value()));
  });
}

}  // namespace

// The entry point for this group; the three helpers above are local to this source file.
void register_terminal_commands(Dispatcher& d) {
  register_pty_commands(d);
  register_chat_commands(d);
  register_provider_commands(d);
}

}  // namespace velto
